#pragma once
// The desktop layer on GTK 3 and WebKitGTK: builds the application from its context and runs
// the event loop on the calling (main) thread.
#include <expected>
#include <functional>
#include <string>

#include "config/app_context.hpp"
#include "config/settings.hpp"
#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/window.hpp"

namespace ovela::fw::gtk {

struct AppConfig {
    config::AppContext context;
    fw::CommandHandler command_handler;
    std::function<fw::Status(fw::App&)> setup;
    // Optional: told, on the main thread, when a window's first load has finished (with or
    // without success), for programs that time the start.
    std::function<void(const std::string& window_label)> on_first_load = {};
    // The platform's hosts and the certificate a test variant trusts besides the system store;
    // the program hands in its own, the layer reads no settings of its own.
    config::BuildSettings settings = {};
};

// Builds the application, calls setup once on the main thread before any window exists, and
// runs the event loop until the application exits. Answers the exit status, or the error text
// when the application cannot be built or started (setup's error included).
std::expected<int, std::string> run_application(AppConfig config);

}  // namespace ovela::fw::gtk

#pragma once
#include <expected>
#include <memory>
#include <string>

#include "framework/app.hpp"

namespace ovela::shell {

// The application's set-up hook: runs once on the main thread before any window exists.
fw::Status setup_app(fw::App& app, std::string display_name, std::string start_address);

// The main window, loading load_address; window.__OV_PANEL_URL is always start_address.
std::expected<std::shared_ptr<fw::Window>, std::string> build_main_window(
    fw::App& app, const std::string& display_name, const std::string& load_address,
    const std::string& start_address, const std::string& boot_lang);

}  // namespace ovela::shell

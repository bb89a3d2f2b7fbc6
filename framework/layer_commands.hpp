#pragma once
// The layer's own commands, "plugin:NAME|command": app queries, events, window and web-view
// queries, the two internal toggles and the path helpers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/identity.hpp"
#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/events.hpp"

namespace ovela::fw {

// Labels of the application's windows (each window's web view carries the same label).
using WindowLister = std::function<std::vector<std::string>()>;

struct LayerContext {
    App& app;
    EventHub& events;
    const config::AppIdentity& identity;
    WindowLister list_windows;  // may be empty: then only "main" and the caller are known
};

// The answer of the command, or nothing when the layer has no handler for the name (the
// bridge answers the not-found text then).
std::optional<CommandResult> run_layer_command(const LayerContext& context, const Request& request);

}  // namespace ovela::fw

#pragma once
// Everything the desktop layer needs to assemble the application, built once at start-up.
#include <memory>

#include "config/assets.hpp"
#include "config/capability.hpp"
#include "config/icon.hpp"
#include "config/identity.hpp"
#include "config/manifests.hpp"

namespace ovela::config {

struct AppContext {
    AppIdentity identity;
    AppConfigValues values;
    RgbaIcon default_window_icon;
    AssetMap assets;
    std::shared_ptr<const ManifestTable> manifests;
    std::shared_ptr<const CommandTable> commands;  // shared by every window, read without a lock
};

// Builds the context afresh; stops the process if a built-in pattern or the version does not
// compile (they always do).
AppContext app_context(AssetMap assets = embedded_assets());

}  // namespace ovela::config

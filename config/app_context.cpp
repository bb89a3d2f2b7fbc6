#include "config/app_context.hpp"

namespace ovela::config {

AppContext app_context(AssetMap assets) {
    AppContext context;
    context.identity = app_identity();
    context.values = app_config_values();
    context.default_window_icon = {DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_SIZE,
                                   DEFAULT_WINDOW_ICON};
    context.assets = std::move(assets);
    auto manifests = std::make_shared<const ManifestTable>(build_manifests());
    context.commands = std::make_shared<const CommandTable>(
        unwrap_command_table(resolve_capability(*manifests, app_capability())));
    context.manifests = std::move(manifests);
    return context;
}

}  // namespace ovela::config

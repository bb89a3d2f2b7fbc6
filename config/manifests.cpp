#include "config/manifests.hpp"

#include <algorithm>
#include <initializer_list>

namespace ovela::config {
namespace {

struct ManifestSource {
    std::string_view key;
    std::initializer_list<std::string_view> commands;
    bool has_default;
    std::initializer_list<std::string_view> default_set;
};

// The app's commands: seventeen the shell handles, three permitted for the browser product.
const std::initializer_list<std::string_view> APP_COMMANDS = {"vesk_devtools",
                                                              "vesk_private_window",
                                                              "vesk_set_options",
                                                              "ovela_app_ready",
                                                              "ovela_gate_open",
                                                              "ovela_gate_show",
                                                              "ovela_open_app_window",
                                                              "ovela_open_window",
                                                              "ovela_signin_forget",
                                                              "ovela_signin_forget_here",
                                                              "ovela_signin_mint",
                                                              "ovela_signin_share",
                                                              "ovela_signin_state",
                                                              "ovela_update_begin",
                                                              "ovela_update_chunk",
                                                              "ovela_update_install",
                                                              "ovela_window_ctl",
                                                              "tts_available",
                                                              "tts_speak",
                                                              "tts_stop"};

const ManifestSource SOURCES[] = {
    {APP_MANIFEST, APP_COMMANDS, false, {}},
    {"core",
     {},
     true,
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
      "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "layer_version",
      "version"},
     true,
     {"allow-version", "allow-name", "allow-layer-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
    {"core:event",
     {"emit", "emit_to", "listen", "unlisten"},
     true,
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     true,
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     true,
     {"allow-new",
      "allow-append",
      "allow-prepend",
      "allow-insert",
      "allow-remove",
      "allow-remove-at",
      "allow-items",
      "allow-get",
      "allow-popup",
      "allow-create-default",
      "allow-set-as-app-menu",
      "allow-set-as-window-menu",
      "allow-text",
      "allow-set-text",
      "allow-is-enabled",
      "allow-set-enabled",
      "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked",
      "allow-set-checked",
      "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     true,
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, true, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     true,
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
      "webview_show", "webview_size"},
     true,
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     true,
     {"allow-get-all-windows",    "allow-scale-factor",
      "allow-inner-position",     "allow-outer-position",
      "allow-inner-size",         "allow-outer-size",
      "allow-is-fullscreen",      "allow-is-minimized",
      "allow-is-maximized",       "allow-is-focused",
      "allow-is-decorated",       "allow-is-resizable",
      "allow-is-maximizable",     "allow-is-minimizable",
      "allow-is-closable",        "allow-is-visible",
      "allow-is-enabled",         "allow-title",
      "allow-current-monitor",    "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position",    "allow-theme",
      "allow-is-always-on-top",   "allow-activity-name",
      "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
};

std::string permission_id(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

PermissionManifest make_manifest(const ManifestSource& source) {
    PermissionManifest manifest;
    manifest.key = std::string(source.key);
    for (std::string_view command : source.commands) {
        manifest.permissions.push_back({allow_id(command), {std::string(command)}, {}});
        manifest.permissions.push_back({deny_id(command), {}, {std::string(command)}});
    }
    std::sort(manifest.permissions.begin(), manifest.permissions.end(),
              [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
    if (source.has_default) {
        PermissionSet set{"default", "", {}};
        for (std::string_view id : source.default_set) set.permissions.emplace_back(id);
        manifest.default_set = std::move(set);
    }
    return manifest;
}

void add_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const std::string& command : from) {
        if (std::find(to.begin(), to.end(), command) == to.end()) to.push_back(command);
    }
}

// Sets may name one another; depth keeps a cycle from recursing for ever.
std::expected<void, std::string> resolve_into(const ManifestTable& table,
                                              std::string_view reference, ResolvedPermissions& out,
                                              int depth) {
    if (depth > 16)
        return std::unexpected("permission set nests too deeply: " + std::string(reference));
    const std::string_view key = manifest_of(reference);
    const std::string_view id = key == APP_MANIFEST && reference.find(':') == std::string_view::npos
                                    ? reference
                                    : reference.substr(key.size() + 1);
    const PermissionManifest* manifest = find_manifest(table, key);
    if (manifest == nullptr)
        return std::unexpected("unknown permission manifest: " + std::string(reference));
    if (const Permission* permission = find_permission(*manifest, id)) {
        add_unique(out.allow, permission->allow);
        add_unique(out.deny, permission->deny);
        return {};
    }
    const PermissionSet* set = nullptr;
    if (id == "default" && manifest->default_set) set = &*manifest->default_set;
    for (const PermissionSet& candidate : manifest->sets) {
        if (candidate.identifier == id) set = &candidate;
    }
    if (set == nullptr) return std::unexpected("unknown permission: " + std::string(reference));
    for (const std::string& member : set->permissions) {
        // Members of a set name their own manifest's permissions unless qualified.
        const std::string qualified = member.find(':') == std::string::npos && key != APP_MANIFEST
                                          ? std::string(key) + ":" + member
                                          : member;
        if (auto resolved = resolve_into(table, qualified, out, depth + 1); !resolved)
            return resolved;
    }
    return {};
}

}  // namespace

std::span<const std::string_view> app_command_names() {
    // The list's array lives for the whole program: it backs a namespace-scope object.
    return {APP_COMMANDS.begin(), APP_COMMANDS.size()};
}

std::string allow_id(std::string_view command) { return permission_id("allow-", command); }
std::string deny_id(std::string_view command) { return permission_id("deny-", command); }

ManifestTable build_manifests() {
    ManifestTable table;
    for (const ManifestSource& source : SOURCES) table.push_back(make_manifest(source));
    std::sort(
        table.begin(), table.end(),
        [](const PermissionManifest& a, const PermissionManifest& b) { return a.key < b.key; });
    return table;
}

const PermissionManifest* find_manifest(const ManifestTable& table, std::string_view key) {
    auto it =
        std::lower_bound(table.begin(), table.end(), key,
                         [](const PermissionManifest& m, std::string_view k) { return m.key < k; });
    return it != table.end() && it->key == key ? &*it : nullptr;
}

const Permission* find_permission(const PermissionManifest& manifest, std::string_view id) {
    auto it =
        std::lower_bound(manifest.permissions.begin(), manifest.permissions.end(), id,
                         [](const Permission& p, std::string_view i) { return p.identifier < i; });
    return it != manifest.permissions.end() && it->identifier == id ? &*it : nullptr;
}

std::string_view manifest_of(std::string_view reference) {
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) return APP_MANIFEST;
    return reference.substr(0, colon);
}

std::expected<ResolvedPermissions, std::string> resolve_permission(const ManifestTable& table,
                                                                   std::string_view reference) {
    ResolvedPermissions out;
    if (auto resolved = resolve_into(table, reference, out, 0); !resolved)
        return std::unexpected(resolved.error());
    return out;
}

}  // namespace ovela::config

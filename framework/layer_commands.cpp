/*
 * Answers the commands that a page names as "plugin:PLUGIN|COMMAND". The entry point at the end
 * splits the name and hands the request to the handler for that plugin, which compares the rest
 * with the names it knows. A handler gives one of three results: an empty optional when the name
 * is not one it knows, an error text when the command is known but fails, or a JSON value, which
 * may be null. Nothing is kept here between calls: windows, events and identity come from the
 * context, arguments and caller from the request. The path helpers work on text alone.
 */
#include "framework/layer_commands.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "framework/args.hpp"

namespace ovela::fw {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// The name is quoted whole, prefix included, so a bad argument reads like: invalid args `path` for
// command `plugin:path|basename`: followed by the detail.
std::string invalid(const Request& request, std::string_view key, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(request.name).append("`: ").append(detail);
    return text;
}

// A value of any JSON kind under key; null when absent. Fails only for a bytes body.
std::expected<Json, std::string> any_arg(const Request& request, std::string_view key) {
    // The payload is a variant; get_if gives null when it holds something other than JSON, and
    // that is the one case reported as an error.
    const Json* body = std::get_if<Json>(&request.payload);
    if (body == nullptr) {
        return std::unexpected(invalid(request, key,
                                       "command " + request.name + " expected a value for key " +
                                           std::string(key) +
                                           " but the IPC call used a bytes payload"));
    }
    // A body such as a bare number or an array has no keys, so every key counts as absent. An
    // explicit null under the key looks the same to the caller as a missing key.
    if (!body->is_object()) return Json();
    auto it = body->find(key);
    return it == body->end() ? Json() : *it;
}

// Reads a required array of strings through any_arg. One item of another kind fails the whole
// list; an empty array is accepted and gives an empty list.
std::expected<std::vector<std::string>, std::string> string_list_arg(const Request& request,
                                                                     std::string_view key) {
    auto value = any_arg(request, key);
    if (!value) return std::unexpected(value.error());
    // Null stands here for both a missing key and an explicit null, so both are reported as
    // missing.
    if (value->is_null()) {
        return std::unexpected(invalid(
            request, key, "command " + request.name + " missing required key " + std::string(key)));
    }
    if (!value->is_array())
        return std::unexpected(
            invalid(request, key, "invalid type: expected a sequence of strings"));
    std::vector<std::string> out;
    for (const Json& item : *value) {
        if (!item.is_string())
            return std::unexpected(invalid(request, key, "invalid type: expected a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// The window named by the optional "label" argument, else the caller's own.
std::expected<std::shared_ptr<Window>, std::string> target_window(const LayerContext& context,
                                                                  const Request& request) {
    auto label = optional_arg<std::string>(request, "label");
    if (!label) return std::unexpected(label.error());
    if (*label) {
        // A label that names no window is an error; it does not fall back to the caller's window,
        // so a command never acts on a window other than the one asked for.
        auto window = context.app.window_by_label(**label);
        if (!window) return std::unexpected(std::string("window not found"));
        return window;
    }
    return calling_window(request);
}

// Uses the context's own list when one is set. Otherwise it names the windows it can find out
// about: "main" if it exists, then the caller's. The comparison with "main" keeps a call from the
// main window from listing it twice.
std::vector<std::string> window_labels(const LayerContext& context, const Request& request) {
    if (context.list_windows) return context.list_windows();
    std::vector<std::string> labels;
    if (context.app.window_by_label("main")) labels.emplace_back("main");
    if (request.caller.window && request.caller.window->label() != "main")
        labels.push_back(request.caller.window->label());
    return labels;
}

// Json keeps insertion order, so width comes before height in the text sent to the page.
Json size_of(double width, double height) {
    Json out = Json::object();
    out["width"] = width;
    out["height"] = height;
    return out;
}

Json position_of(double x, double y) {
    Json out = Json::object();
    out["x"] = x;
    out["y"] = y;
    return out;
}

// A null Json and std::nullopt differ here: the first is a successful answer of null, as for
// "bundle_type", the second says that the command is not known.
std::optional<CommandResult> app_command(const LayerContext& context, std::string_view command) {
    if (command == "name") return Json(context.identity.product_name);
    if (command == "version") return Json(context.identity.version);
    if (command == "identifier") return Json(context.identity.identifier);
    if (command == "layer_version") return Json(std::string(OVELA_LAYER_VERSION));
    if (command == "bundle_type") return Json();  // not an installed bundle of any known kind
    if (command == "supports_multiple_windows") return Json(true);
    if (command == "register_listener" || command == "remove_listener") return Json();
    return std::nullopt;
}

std::optional<CommandResult> event_command(const LayerContext& context, const Request& request,
                                           std::string_view command) {
    if (command == "listen") {
        auto event = required_arg<std::string>(request, "event");
        if (!event) return std::unexpected(event.error());
        auto handler = required_arg<std::uint64_t>(request, "handler");
        if (!handler) return std::unexpected(handler.error());
        // Listeners are registered under the calling web view's label, taken from the request's
        // caller and not from an argument; unlisten uses the same label.
        context.events.listen(request.caller.webview_label, *event, *handler);
        // No separate id is made: the handler number the page sent is also the answer, so a page
        // that sends 7 gets 7 back.
        return Json(*handler);
    }
    if (command == "unlisten") {
        auto event = required_arg<std::string>(request, "event");
        if (!event) return std::unexpected(event.error());
        auto id = required_arg<std::uint64_t>(request, "eventId");
        if (!id) return std::unexpected(id.error());
        context.events.unlisten(request.caller.webview_label, *event, *id);
        return Json();
    }
    if (command == "emit") {
        auto event = required_arg<std::string>(request, "event");
        if (!event) return std::unexpected(event.error());
        // The payload is optional: when absent, the event goes out with null. Only a body that is
        // not JSON fails here.
        auto payload = any_arg(request, "payload");
        if (!payload) return std::unexpected(payload.error());
        context.events.emit(*event, *payload);
        return Json();
    }
    if (command == "emit_to") {
        // The target is a web view's label, or an object that carries one.
        auto target = any_arg(request, "target");
        if (!target) return std::unexpected(target.error());
        std::string label;
        // Both "main" and {"label":"main"} give the label main; other members of the object are
        // ignored. The contains test has to come before the indexing, because operator[] on a
        // non-const Json object would insert a missing key.
        if (target->is_string()) {
            label = target->get<std::string>();
        } else if (target->is_object() && target->contains("label") &&
                   (*target)["label"].is_string()) {
            label = (*target)["label"].get<std::string>();
        } else if (target->is_null()) {
            return std::unexpected(invalid(
                request, "target", "command " + request.name + " missing required key target"));
        } else {
            return std::unexpected(invalid(request, "target", "invalid type: expected a label"));
        }
        auto event = required_arg<std::string>(request, "event");
        if (!event) return std::unexpected(event.error());
        auto payload = any_arg(request, "payload");
        if (!payload) return std::unexpected(payload.error());
        context.events.emit_to(label, *event, *payload);
        return Json();
    }
    return std::nullopt;
}

// Each window query's answer from the window's state; the one list of the names the layer
// answers as window queries.
struct WindowQuery {
    std::string_view name;
    // A plain function pointer, so the entries can be lambdas without captures and the table can
    // be constexpr. An entry sees only the WindowInfo it is given, so a query cannot change the
    // window.
    Json (*answer)(const WindowInfo& info);
};

// Monitors, the cursor, the theme and the mobile-only names are not known to this layer.
Json unknown(const WindowInfo&) { return Json(); }

// Lookup compares names one by one, so the order of the entries has no effect. A name added here
// is answered by window_command with no other change.
constexpr WindowQuery WINDOW_QUERIES[] = {
    {"activity_name", unknown},
    {"available_monitors", unknown},
    {"current_monitor", unknown},
    {"cursor_position", unknown},
    {"inner_position", [](const WindowInfo& i) { return position_of(i.inner_x, i.inner_y); }},
    {"inner_size", [](const WindowInfo& i) { return size_of(i.inner_width, i.inner_height); }},
    // The shell never changes the next few for any of its windows: none is kept on top, every
    // one can be closed, minimised and used, and a resizable window can be maximised.
    {"is_always_on_top", [](const WindowInfo&) { return Json(false); }},
    {"is_closable", [](const WindowInfo&) { return Json(true); }},
    {"is_decorated", [](const WindowInfo& i) { return Json(i.decorated); }},
    {"is_enabled", [](const WindowInfo&) { return Json(true); }},
    {"is_focused", [](const WindowInfo& i) { return Json(i.focused); }},
    {"is_fullscreen", [](const WindowInfo& i) { return Json(i.fullscreen); }},
    {"is_maximizable", [](const WindowInfo& i) { return Json(i.resizable); }},
    {"is_maximized", [](const WindowInfo& i) { return Json(i.maximized); }},
    {"is_minimizable", [](const WindowInfo&) { return Json(true); }},
    {"is_minimized", [](const WindowInfo& i) { return Json(i.minimized); }},
    {"is_resizable", [](const WindowInfo& i) { return Json(i.resizable); }},
    {"is_visible", [](const WindowInfo& i) { return Json(i.visible); }},
    {"monitor_from_point", unknown},
    {"outer_position", [](const WindowInfo& i) { return position_of(i.outer_x, i.outer_y); }},
    {"outer_size", [](const WindowInfo& i) { return size_of(i.outer_width, i.outer_height); }},
    {"primary_monitor", unknown},
    {"scale_factor", [](const WindowInfo& i) { return Json(i.scale_factor); }},
    {"scene_identifier", unknown},
    {"theme", unknown},
    {"title", [](const WindowInfo& i) { return Json(i.title); }},
};

// Gives a pointer into the constant table, valid for the whole run, or null for a name that is not
// listed.
const WindowQuery* find_window_query(std::string_view command) {
    for (const WindowQuery& query : WINDOW_QUERIES) {
        if (query.name == command) return &query;
    }
    return nullptr;
}

// The answer of get_all_windows and of get_all_webviews: each window holds one web view, of
// the same label.
Json all_labels(const LayerContext& context, const Request& request) {
    Json labels = Json::array();
    // The labels are moved out of the returned vector, a temporary that lives until the loop ends.
    for (std::string& label : window_labels(context, request)) labels.push_back(std::move(label));
    return labels;
}

// Handles the list of windows, the maximize toggle and the table's queries. Apart from the list,
// each needs a window whose info() succeeds, even a query with a constant answer such as
// "is_closable".
std::optional<CommandResult> window_command(const LayerContext& context, const Request& request,
                                            std::string_view command) {
    if (command == "get_all_windows") return all_labels(context, request);
    const bool toggle = command == "internal_toggle_maximize";
    const WindowQuery* query = toggle ? nullptr : find_window_query(command);
    // The name is judged before the window is looked up, so an unknown command gives nullopt and
    // not "window not found". Past this point query is null only for the toggle, which the
    // dereference below relies on.
    if (!toggle && query == nullptr) return std::nullopt;
    auto window = target_window(context, request);
    if (!window) return std::unexpected(window.error());
    auto info = (*window)->info();
    if (!info) return std::unexpected(info.error());
    if (!toggle) return query->answer(*info);
    // The state just read picks the direction: a maximized window is restored, any other is
    // maximized.
    Status done = info->maximized ? (*window)->unmaximize() : (*window)->maximize();
    if (!done) return std::unexpected(done.error());
    return Json();
}

std::optional<CommandResult> webview_command(const LayerContext& context, const Request& request,
                                             std::string_view command) {
    if (command == "get_all_webviews") return all_labels(context, request);
    // As in window_command, unknown names leave before the label argument is read or a window is
    // looked up.
    if (command != "internal_toggle_devtools" && command != "webview_position" &&
        command != "webview_size")
        return std::nullopt;
    auto window = target_window(context, request);
    if (!window) return std::unexpected(window.error());
    if (command == "internal_toggle_devtools") {
        Status done = (*window)->toggle_devtools();
        if (!done) return std::unexpected(done.error());
        return Json();
    }
    auto info = (*window)->info();
    if (!info) return std::unexpected(info.error());
    // Each window holds one web view that fills it.
    if (command == "webview_position") return position_of(0, 0);
    return size_of(info->inner_width, info->inner_height);
}

// POSIX path text helpers; no file system access except the working directory for resolve.
std::string normalize_parts(std::string_view path, bool absolute) {
    // Views into path, joined into a new string before returning. For a relative path the list may
    // begin with a run of ".." parts that nothing can cancel.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes path.size(), so the piece after a final slash is visited too; it is empty
    // and adds nothing. An empty path takes one such pass.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        // ".." removes the part before it unless that is itself a kept "..". With nothing to
        // remove, a relative path keeps it and an absolute one drops it, since the root has no
        // parent: "a/../../b" gives "../b", while "/a/../../b" gives "b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    // The result never starts with a slash, even for an absolute path; callers put the root slash
    // back.
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    return out;
}

// Keeps one trailing slash if the input had any: "/a//b/" gives "/a/b/", and "a/../" gives "./".
// An empty path gives ".".
std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = path.front() == '/';
    const bool trailing = path.back() == '/';
    std::string out = normalize_parts(path, absolute);
    if (out.empty() && !absolute) out = ".";
    // For an absolute path that reduces to the root, out is empty and gets no slash here;
    // otherwise "/" would come back as "//".
    if (!out.empty() && trailing && out != ".") out.push_back('/');
    if (out == "." && trailing) out = "./";
    return absolute ? "/" + out : out;
}

// Stops at one character, so "///" becomes "/" and not an empty text. The result is a view into
// the caller's text.
std::string_view strip_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The last part of the path, without ext if it ends so: "/a/b.txt/" with ".txt" gives "b". The
// root and an empty path both give an empty text.
std::string basename_of(std::string_view path, std::string_view ext) {
    path = strip_trailing_slashes(path);
    if (path == "/") return "";
    const std::size_t slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name must be longer than ext, so a file called ".txt" keeps its name when ext is ".txt".
    if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext))
        base.remove_suffix(ext.size());
    return std::string(base);
}

// "/a/b/" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string dirname_of(std::string_view path) {
    if (path.empty()) return ".";
    path = strip_trailing_slashes(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    // Repeated slashes before the last part go too: "a//b" is cut to "a/" and then to "a".
    return std::string(strip_trailing_slashes(path.substr(0, slash)));
}

std::string extname_of(std::string_view path) {
    const std::string base = basename_of(path, "");
    const std::size_t dot = base.rfind('.');
    // A dot at the start marks a hidden name, not an extension: ".profile" gives an empty text,
    // "a.tar.gz" gives ".gz".
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot);
}

std::optional<CommandResult> path_command(const Request& request, std::string_view command) {
    // A known name that always fails: the page gets this error, whereas nullopt would mean that
    // the command is unknown.
    if (command == "resolve_directory") return std::unexpected(std::string("unknown path"));
    if (command == "join" || command == "resolve") {
        auto paths = string_list_arg(request, "paths");
        if (!paths) return std::unexpected(paths.error());
        if (command == "join") {
            std::string joined;
            for (const std::string& part : *paths) {
                // Empty parts are skipped so that they add no slash; otherwise a leading "" before
                // "a" would turn the result into the absolute "/a". A list with nothing but empty
                // parts gives ".".
                if (part.empty()) continue;
                if (!joined.empty()) joined.push_back('/');
                joined.append(part);
            }
            return Json(normalize_path(joined));
        }
        // Right to left, until an absolute part has been taken.
        std::string resolved;
        // For "/a", "b", "../c" the text grows from "../c" to "b/../c" to "/a/b/../c", which
        // becomes "/a/c" below. Parts left of an absolute one are ignored, unlike in join: "/a",
        // "/b" resolves to "/b" but joins to "/a/b".
        for (auto it = paths->rbegin(); it != paths->rend(); ++it) {
            if (it->empty()) continue;
            resolved = resolved.empty() ? *it : *it + "/" + resolved;
            if (resolved.front() == '/') break;
        }
        if (resolved.empty() || resolved.front() != '/') {
            // This overload of current_path reports failure through the error code instead of
            // throwing, so it can be returned as the command's error.
            std::error_code error;
            const auto cwd = std::filesystem::current_path(error);
            if (error) return std::unexpected(error.message());
            resolved = resolved.empty() ? cwd.string() : cwd.string() + "/" + resolved;
        }
        // The text is absolute by now, so any ".." above the root is dropped. A trailing slash is
        // not kept, unlike in normalize_path.
        return Json("/" + normalize_parts(resolved, true));
    }
    // Checked before "path" is read, so an unknown command is not reported as one with a missing
    // argument. It also means that the last return below can only be "normalize".
    if (command != "basename" && command != "dirname" && command != "extname" &&
        command != "is_absolute" && command != "normalize")
        return std::nullopt;
    auto path = required_arg<std::string>(request, "path");
    if (!path) return std::unexpected(path.error());
    if (command == "basename") {
        auto ext = optional_arg<std::string>(request, "ext");
        if (!ext) return std::unexpected(ext.error());
        return Json(basename_of(*path, ext->value_or("")));
    }
    if (command == "dirname") return Json(dirname_of(*path));
    if (command == "extname") return Json(extname_of(*path));
    // The test for empty comes first because front() on an empty string is undefined.
    if (command == "is_absolute") return Json(!path->empty() && path->front() == '/');
    return Json(normalize_path(*path));
}

}  // namespace

// For "plugin:window|title" the plugin is "window" and the command "title". The handlers get the
// short name as a view into request.name, while request itself keeps the full name for error
// texts.
std::optional<CommandResult> run_layer_command(const LayerContext& context,
                                               const Request& request) {
    std::string_view name = request.name;
    if (!name.starts_with(PLUGIN_PREFIX)) return std::nullopt;
    name.remove_prefix(PLUGIN_PREFIX.size());
    const std::size_t bar = name.find('|');
    // Without a bar there is no plugin and command to tell apart, so the name is treated as
    // unknown, like one without the prefix.
    if (bar == std::string_view::npos) return std::nullopt;
    const std::string_view plugin = name.substr(0, bar);
    const std::string_view command = name.substr(bar + 1);
    if (plugin == "app") return app_command(context, command);
    if (plugin == "event") return event_command(context, request, command);
    if (plugin == "window") return window_command(context, request, command);
    if (plugin == "webview") return webview_command(context, request, command);
    if (plugin == "path") return path_command(request, command);
    // Menus, trays, images and resources: this shell makes none.
    return std::nullopt;
}

}  // namespace ovela::fw

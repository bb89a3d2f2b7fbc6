// A small program on the GTK layer for the end-to-end tests. It reads one JSON operation per
// line on standard input and carries it out from that (non-main) thread, and prints one JSON
// line per result and per thing it observes: page reports, navigations, window events, first
// loads. Pages talk to it through the test commands of its command handler.
#include <brotli/encode.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "config/app_context.hpp"
#include "config/settings.hpp"
#include "framework/args.hpp"
#include "framework/gtk/application.hpp"
#include "framework/gtk/window.hpp"
#include "framework/json.hpp"

namespace {

using ovela::fw::Json;
namespace fw = ovela::fw;
namespace gtk = ovela::fw::gtk;

std::mutex print_mutex;

void print(const Json& line) {
    std::lock_guard lock(print_mutex);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
}

const char* event_name(fw::WindowEvent event) {
    switch (event) {
        case fw::WindowEvent::FocusGained:
            return "focus_gained";
        case fw::WindowEvent::FocusLost:
            return "focus_lost";
        case fw::WindowEvent::Moved:
            return "moved";
        case fw::WindowEvent::Resized:
            return "resized";
        case fw::WindowEvent::CloseRequested:
            return "close_requested";
        case fw::WindowEvent::Destroyed:
            return "destroyed";
    }
    return "?";
}

Json info_json(const fw::WindowInfo& i) {
    return {{"title", i.title},
            {"inner_width", i.inner_width},
            {"inner_height", i.inner_height},
            {"outer_width", i.outer_width},
            {"outer_height", i.outer_height},
            {"inner_x", i.inner_x},
            {"inner_y", i.inner_y},
            {"outer_x", i.outer_x},
            {"outer_y", i.outer_y},
            {"scale_factor", i.scale_factor},
            {"maximized", i.maximized},
            {"minimized", i.minimized},
            {"fullscreen", i.fullscreen},
            {"focused", i.focused},
            {"decorated", i.decorated},
            {"visible", i.visible}};
}

Json status_json(const fw::Status& s) {
    return s ? Json{{"ok", true}} : Json{{"ok", false}, {"error", s.error()}};
}

// The page's test commands.
bool handle_command(fw::Request& request) {
    const Json& args = std::get<Json>(request.payload);
    if (request.name == "echo") {
        request.resolver.resolve(args);
        return true;
    }
    if (request.name == "report") {
        print({{"report", args},
               {"caller",
                {{"label", request.caller.webview_label},
                 {"page_address", request.caller.page_address},
                 {"local_page", request.caller.local_page},
                 {"has_window", request.caller.window != nullptr}}}});
        request.resolver.resolve(Json());
        return true;
    }
    if (request.name == "fail") {
        auto text = fw::required_arg<std::string>(request, "text");
        request.resolver.resolve(std::unexpected(text ? *text : text.error()));
        return true;
    }
    if (request.name == "slow_async") {
        // Answered from a task thread after a wait on the blocking pool.
        auto& runtime = request.app->runtime();
        runtime.spawn([](fw::Request owned) -> asio::awaitable<void> {
            auto ms = fw::required_arg<double>(owned, "ms");
            if (!ms) {
                owned.resolver.resolve(std::unexpected(ms.error()));
                co_return;
            }
            const auto wait = std::chrono::milliseconds(static_cast<long>(*ms));
            auto slept = co_await owned.app->runtime().run_blocking([wait] {
                std::this_thread::sleep_for(wait);
                return true;
            });
            owned.resolver.resolve(Json{{"slept", *ms}, {"ok", slept.has_value()}});
        }(std::move(request)));
        return true;
    }
    return false;
}

fw::WindowSpec spec_from(const Json& op) {
    fw::WindowSpec spec;
    spec.label = op.value("label", "main");
    if (op.contains("local")) {
        spec.content_kind = fw::WindowSpec::Content::Local;
        spec.content = op["local"].get<std::string>();
    } else {
        spec.content = op.value("url", "about:blank");
    }
    if (op.contains("title")) spec.title = op["title"].get<std::string>();
    spec.width = op.value("width", 800.0);
    spec.height = op.value("height", 600.0);
    if (op.contains("min_width")) spec.min_width = op["min_width"].get<double>();
    if (op.contains("min_height")) spec.min_height = op["min_height"].get<double>();
    spec.maximized = op.value("maximized", false);
    spec.visible = op.value("visible", true);
    spec.drag_drop = op.value("drag_drop", true);
    if (op.contains("init_scripts"))
        spec.init_scripts = op["init_scripts"].get<std::vector<std::string>>();
    return spec;
}

void evaluate(fw::App& app, const std::string& label, const std::string& script, Json id) {
    app.run_on_main([&app, label, script, id] {
        auto window = gtk::as_web_window(app.window_by_label(label));
        if (!window || !window->webkit_view()) {
            print({{"id", id}, {"ok", false}, {"error", "no such window"}});
            return;
        }
        auto* copy = new Json(id);
        webkit_web_view_evaluate_javascript(
            window->webkit_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Json> op_id(static_cast<Json*>(data));
                g_autoptr(GError) error = nullptr;
                g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(view), result, &error);
                if (!value) {
                    print({{"id", *op_id}, {"ok", false}, {"error", error ? error->message : "?"}});
                    return;
                }
                Json out = nullptr;
                if (!jsc_value_is_undefined(value)) {
                    g_autofree char* text = jsc_value_to_json(value, 0);
                    if (text) out = Json::parse(text, nullptr, false);
                }
                print({{"id", *op_id}, {"ok", true}, {"value", out}});
            },
            copy);
    });
}

void install_offline_hook(fw::App& app, const Json& op, Json id) {
    const std::string label = op.value("label", "main");
    auto window = app.window_by_label(label);
    if (!window) {
        print({{"id", id}, {"ok", false}, {"error", "no such window"}});
        return;
    }
    const bool show_page = op.contains("html");
    const std::string html = op.value("html", "");
    const bool posted = window->with_native_webview([=](fw::NativeWebView& native) {
        native.disable_builtin_error_page();
        native.on_navigation_completed([&native, label, show_page, html](bool success, int status) {
            print({{"navigation", {{"label", label}, {"success", success}, {"status", status}}}});
            if (!success && status != 14 && show_page) native.navigate_to_string(html);
        });
        print({{"id", id}, {"ok", true}});
    });
    if (!posted) print({{"id", id}, {"ok", false}, {"error", "not delivered"}});
}

// One operation from the test, on the reading thread.
void run_op(fw::App& app, const Json& op) {
    const Json id = op.value("id", Json());
    const std::string name = op.value("op", "");
    const std::string label = op.value("label", "main");
    auto reply = [&](Json result) {
        result["id"] = id;
        print(result);
    };
    auto window = [&]() -> std::shared_ptr<fw::Window> { return app.window_by_label(label); };
    auto with_window = [&](auto f) {
        auto w = window();
        if (!w) return reply({{"ok", false}, {"error", "no such window"}});
        reply(f(*w));
    };

    if (name == "build") {
        auto built = app.build_window(spec_from(op));
        reply(built ? Json{{"ok", true}} : Json{{"ok", false}, {"error", built.error()}});
    } else if (name == "info") {
        with_window([](fw::Window& w) {
            auto i = w.info();
            return i ? Json{{"ok", true}, {"value", info_json(*i)}}
                     : Json{{"ok", false}, {"error", i.error()}};
        });
    } else if (name == "set_inner_size") {
        with_window([&](fw::Window& w) {
            return status_json(
                w.set_inner_size(op["width"].get<double>(), op["height"].get<double>()));
        });
    } else if (name == "center") {
        with_window([](fw::Window& w) { return status_json(w.center()); });
    } else if (name == "maximize") {
        with_window([](fw::Window& w) { return status_json(w.maximize()); });
    } else if (name == "unmaximize") {
        with_window([](fw::Window& w) { return status_json(w.unmaximize()); });
    } else if (name == "fullscreen") {
        with_window(
            [&](fw::Window& w) { return status_json(w.set_fullscreen(op["on"].get<bool>())); });
    } else if (name == "decorations") {
        with_window(
            [&](fw::Window& w) { return status_json(w.set_decorations(op["on"].get<bool>())); });
    } else if (name == "show") {
        with_window([](fw::Window& w) { return status_json(w.show()); });
    } else if (name == "focus") {
        with_window([](fw::Window& w) { return status_json(w.set_focus()); });
    } else if (name == "close") {
        // The handle outlives the window: what it answers afterwards is reported too.
        with_window([](fw::Window& w) {
            Json out = status_json(w.close());
            auto after = w.info();
            out["after_close"] = after ? "answered" : after.error();
            return out;
        });
    } else if (name == "navigate") {
        with_window(
            [&](fw::Window& w) { return status_json(w.navigate(op["url"].get<std::string>())); });
    } else if (name == "clear_data") {
        with_window([](fw::Window& w) { return status_json(w.clear_all_browsing_data()); });
    } else if (name == "devtools") {
        with_window([](fw::Window& w) { return status_json(w.toggle_devtools()); });
    } else if (name == "inspector") {
        // Whether the web view's inspector is open, asked of the engine itself.
        const bool posted = app.run_on_main([&app, label, id] {
            auto w = gtk::as_web_window(app.window_by_label(label));
            WebKitWebView* view = w ? w->webkit_view() : nullptr;
            if (!view) return print({{"id", id}, {"ok", false}, {"error", "no such window"}});
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
            WebKitWebViewBase* inspector_view = webkit_web_inspector_get_web_view(inspector);
            // The engine's own inspector view need not be a full web view.
            const bool loading = inspector_view && WEBKIT_IS_WEB_VIEW(inspector_view) &&
                                 webkit_web_view_is_loading(WEBKIT_WEB_VIEW(inspector_view));
            print({{"id", id},
                   {"ok", true},
                   {"value", {{"open", inspector_view != nullptr}, {"loading", loading}}}});
        });
        if (!posted) reply({{"ok", false}, {"error", "not delivered"}});
    } else if (name == "address") {
        with_window([](fw::Window& w) {
            auto a = w.current_address();
            return a ? Json{{"ok", true}, {"value", *a}}
                     : Json{{"ok", false}, {"error", a.error()}};
        });
    } else if (name == "listen_window") {
        with_window([&](fw::Window& w) {
            return status_json(w.on_event([label](fw::WindowEvent e) {
                print({{"window_event", event_name(e)}, {"label", label}});
            }));
        });
    } else if (name == "emit") {
        app.emit(op["event"].get<std::string>(), op.value("payload", Json()));
        reply({{"ok", true}});
    } else if (name == "eval") {
        evaluate(app, label, op["script"].get<std::string>(), id);
    } else if (name == "offline_hook") {
        install_offline_hook(app, op, id);
    } else if (name == "exit") {
        // From a thread of its own, as an installer hand-over would.
        const int status = op.value("status", 0);
        std::thread([&app, status] {
            print({{"exit_requested", app.request_exit(status)}});
        }).detach();
    } else {
        reply({{"ok", false}, {"error", "unknown op " + name}});
    }
}

// The pages of PROBE_ASSETS (a folder), compressed as the program's own assets are.
ovela::config::AssetMap probe_assets() {
    static std::list<std::string> storage;  // the map holds views into it; a list never moves them
    ovela::config::AssetMap map;
    const char* dir = std::getenv("PROBE_ASSETS");
    if (!dir) return map;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string page = text.str();
        std::string packed(BrotliEncoderMaxCompressedSize(page.size()) + 16, '\0');
        std::size_t size = packed.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                              page.size(), reinterpret_cast<const std::uint8_t*>(page.data()),
                              &size, reinterpret_cast<std::uint8_t*>(packed.data()));
        packed.resize(size);
        storage.push_back(std::move(packed));
        map.assets.push_back({"/" + entry.path().filename().string(), storage.back()});
    }
    return map;
}

// The program's context with the test commands admitted as the app's own commands are.
ovela::config::AppContext probe_context() {
    auto context = ovela::config::app_context(probe_assets());
    auto table = std::make_shared<ovela::config::CommandTable>(*context.commands);
    const auto grants = table->allowed_commands.at("tts_speak");
    for (const char* name : {"echo", "report", "fail", "slow_async"})
        table->allowed_commands[name] = grants;
    context.commands = table;
    return context;
}

}  // namespace

int main() {
    const auto main_thread = std::this_thread::get_id();
    gtk::AppConfig config{probe_context(), handle_command, nullptr};
    config.settings = ovela::config::build_settings();
    config.setup = [main_thread](fw::App& app) -> fw::Status {
        if (const char* error = std::getenv("PROBE_SETUP_ERROR"))
            return std::unexpected(std::string(error));
        print({{"setup", true},
               {"on_main_thread", std::this_thread::get_id() == main_thread},
               {"windows", app.window_by_label("main") != nullptr}});
        std::thread([&app] {
            std::string line;
            while (std::getline(std::cin, line)) {
                Json op = Json::parse(line, nullptr, false);
                if (op.is_discarded()) {
                    print({{"error", "bad op line"}});
                    continue;
                }
                run_op(app, op);
            }
        }).detach();
        return {};
    };
    config.on_first_load = [](const std::string& label) { print({{"first_load", label}}); };
    auto status = gtk::run_application(std::move(config));
    if (!status) {
        std::fprintf(stderr, "probe: %s\n", status.error().c_str());
        return 70;
    }
    print({{"exit_status", *status}});
    return *status;
}

#include "framework/gtk/application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <string_view>

#include "framework/bridge.hpp"
#include "framework/events.hpp"
#include "framework/gtk/bridge_messages.hpp"
#include "framework/gtk/local_scheme.hpp"
#include "framework/gtk/main_queue.hpp"
#include "framework/gtk/window.hpp"

namespace ovela::fw::gtk {
namespace {

// The host part of "host", "host:port" or "[v6]:port".
std::string host_without_port(std::string_view host) {
    if (host.starts_with('[')) {
        const auto end = host.find(']');
        return std::string(end == std::string_view::npos ? host : host.substr(0, end + 1));
    }
    const auto colon = host.rfind(':');
    return std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
}

std::string data_folder(const char* base, const std::string& identifier) {
    g_autofree char* path = g_build_filename(base, identifier.c_str(), nullptr);
    return path;
}

// The test variant of the program trusts one more certificate for the panel host; the shipped
// program has no extra file and trusts the system store alone.
void trust_extra_certificate(WebKitWebContext* context, const config::BuildSettings& settings) {
    if (settings.extra_ca_file.empty()) return;
    g_autoptr(GError) error = nullptr;
    GList* certificates =
        g_tls_certificate_list_new_from_file(settings.extra_ca_file.c_str(), &error);
    if (!certificates) {
        g_warning("extra certificate %s not loaded: %s", settings.extra_ca_file.c_str(),
                  error ? error->message : "empty file");
        return;
    }
    const std::string host = host_without_port(settings.panel_host);
    for (GList* item = certificates; item; item = item->next)
        webkit_web_context_allow_tls_certificate_for_host(context, G_TLS_CERTIFICATE(item->data),
                                                          host.c_str());
    g_list_free_full(certificates, g_object_unref);
}

GdkPixbuf* icon_pixbuf(const config::RgbaIcon& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
        return nullptr;
    g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                     int(icon.height), int(icon.width) * 4);
}

// The folder of the web-process extension: "web-extensions" beside the program, or beside one
// of the folders above it (the build tree keeps one for all its programs and tests).
std::expected<std::string, std::string> web_extension_folder() {
    g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
    if (!program) return std::unexpected(std::string("the program's own path cannot be read"));
    g_autofree char* folder = g_path_get_dirname(program);
    std::string at = folder;
    for (int up = 0; up < 4; ++up) {
        g_autofree char* candidate =
            g_build_filename(at.c_str(), WEB_EXTENSION_FOLDER, WEB_EXTENSION_FILE, nullptr);
        if (g_file_test(candidate, G_FILE_TEST_IS_REGULAR)) {
            g_autofree char* found = g_path_get_dirname(candidate);
            return std::string(found);
        }
        g_autofree char* parent = g_path_get_dirname(at.c_str());
        if (at == parent) break;
        at = parent;
    }
    return std::unexpected(std::string("the web-process extension ") + WEB_EXTENSION_FILE +
                           " is missing beside " + program);
}

class GtkApp final : public App {
  public:
    explicit GtkApp(AppConfig config)
        : config_(std::move(config)),
          queue_(std::make_shared<MainQueue>()),
          runtime_(4, 4),
          bridge_(*this, config_.context.commands, events_, config_.command_handler,
                  [this] { return labels(); }) {}

    ~GtkApp() override {
        runtime_.stop();
        if (icon_) g_object_unref(icon_);
        if (context_) g_object_unref(context_);
        if (loop_) g_main_loop_unref(loop_);
    }

    std::expected<int, std::string> run() {
        const auto& identity = config_.context.identity;
        g_set_prgname(identity.program_name.c_str());
        g_set_application_name(identity.product_name.c_str());
        if (!gtk_init_check(nullptr, nullptr))
            return std::unexpected(std::string("cannot open the display"));

        const std::string data = data_folder(g_get_user_data_dir(), identity.identifier);
        const std::string cache = data_folder(g_get_user_cache_dir(), identity.identifier);
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        g_autofree char* cookies = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager), cookies,
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        // Without the extension no page could call the shell: better not to start.
        auto extensions = web_extension_folder();
        if (!extensions) return std::unexpected(extensions.error());
        webkit_web_context_set_web_extensions_directory(context_, extensions->c_str());
        register_local_scheme(context_, config_.context.assets);
        trust_extra_certificate(context_, config_.settings);
        icon_ = icon_pixbuf(config_.context.default_window_icon);

        auto host = std::make_shared<WindowHost>();
        host->queue = queue_;
        host->app = this;
        host->context = context_;
        host->default_icon = icon_;
        host->default_title = identity.product_name;
        host->on_call = [this](const IncomingCall& call, AnswerSink answer) {
            bridge_.receive(call, std::move(answer));
        };
        host->on_new_document = [this](const std::string& label) { events_.drop_webview(label); };
        host->on_destroyed = [this](const std::string& label) { forget(label); };
        host->on_first_load_finished = config_.on_first_load;
        host_ = std::move(host);

        auto queue = queue_;
        events_.set_sink([this, queue](const std::string& label, const Json& message) {
            queue->post(
                [this, label, text = message.dump(-1, ' ', false, Json::error_handler_t::replace)] {
                    if (auto window = find(label)) window->deliver_event(text);
                });
        });

        loop_ = g_main_loop_new(nullptr, FALSE);
        if (config_.setup) {
            Status ready;
            try {
                ready = config_.setup(*this);
            } catch (const std::exception& e) {
                ready = std::unexpected(std::string(e.what()));
            }
            if (!ready) {
                shut_down();
                return std::unexpected(ready.error());
            }
        }
        g_main_loop_run(loop_);
        shut_down();
        return exit_status_;
    }

    std::shared_ptr<Window> window_by_label(std::string_view label) override {
        return find(std::string(label));
    }

    std::expected<std::shared_ptr<Window>, std::string> build_window(WindowSpec spec) override {
        auto built = queue_->call([this, spec = std::move(spec)]() mutable
                                  -> std::expected<std::shared_ptr<Window>, std::string> {
            if (shutting_down_) return std::unexpected(LOOP_GONE);
            if (find(spec.label))
                return std::unexpected("a window labelled `" + spec.label + "` already exists");
            auto window = WebWindow::create(host_, std::move(spec));
            if (!window) return std::unexpected(window.error());
            std::lock_guard lock(mutex_);
            windows_[(*window)->label()] = *window;
            return std::shared_ptr<Window>(*window);
        });
        if (!built) return std::unexpected(built.error());
        return *built;
    }

    void emit(std::string_view event, const Json& payload) override {
        events_.emit(event, payload);
    }

    bool run_on_main(std::function<void()> f) override { return queue_->post(std::move(f)); }

    bool request_exit(int status) override { return exit_requester()(status); }

    std::function<bool(int)> exit_requester() override {
        // The queue outlives the application and refuses work once it has closed, which
        // happens before the application goes away; so `this` is only used while it lives.
        return [queue = queue_, this](int status) {
            return queue->post([this, status] {
                exit_status_ = status;
                if (loop_) g_main_loop_quit(loop_);
            });
        };
    }

    StateMap& state() override { return state_; }
    Runtime& runtime() override { return runtime_; }

  private:
    std::shared_ptr<WebWindow> find(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }

    std::vector<std::string> labels() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [label, window] : windows_) out.push_back(label);
        return out;
    }

    void forget(const std::string& label) {
        events_.drop_webview(label);
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            windows_.erase(label);
            last = windows_.empty();
        }
        // Closing the last window ends the application, with status 0 unless an exit was asked.
        if (last && !shutting_down_) g_main_loop_quit(loop_);
    }

    void shut_down() {
        shutting_down_ = true;
        queue_->close();
        std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows;
        {
            std::lock_guard lock(mutex_);
            windows.swap(windows_);
        }
        for (auto& [label, window] : windows)
            if (GtkWindow* w = window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(w));
        windows.clear();
        // Let GTK and WebKit finish what the destroyed windows started.
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }

    AppConfig config_;
    std::shared_ptr<MainQueue> queue_;
    StateMap state_;
    Runtime runtime_;
    EventHub events_;
    Bridge bridge_;
    std::shared_ptr<const WindowHost> host_;
    WebKitWebContext* context_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    GMainLoop* loop_ = nullptr;
    int exit_status_ = 0;
    bool shutting_down_ = false;  // main thread only

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
};

}  // namespace

std::expected<int, std::string> run_application(AppConfig config) {
    try {
        GtkApp app(std::move(config));
        return app.run();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace ovela::fw::gtk

#pragma once
// One GTK window holding one WebKit web view, both under the window's label. Every fw::Window
// operation may be asked from any thread (see MainQueue); the GTK objects are touched on the
// main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/gtk/main_queue.hpp"
#include "framework/incoming_call.hpp"
#include "framework/local_page.hpp"
#include "framework/window.hpp"

namespace ovela::fw::gtk {

// The locally served pages (framework/local_page.hpp), as the GTK layer names them.
using fw::is_local_page_address;
using fw::LOCAL_ORIGIN;
using fw::local_page_address;
using fw::LOCAL_SCHEME;
// The address the offline page is shown under: neither the panel's nor a local page's.
inline constexpr const char* ALTERNATE_PAGE_ADDRESS = "about:blank";

// What a window needs from the application that holds it. Called on the main thread.
struct WindowHost {
    std::shared_ptr<MainQueue> queue;
    App* app = nullptr;
    WebKitWebContext* context = nullptr;
    GdkPixbuf* default_icon = nullptr;  // may be null
    std::string default_title;
    // A page called a command: the call as it arrived, and where its answer goes.
    std::function<void(const IncomingCall&, AnswerSink)> on_call;
    std::function<void(const std::string& label)> on_new_document;
    std::function<void(const std::string& label)> on_destroyed;
    std::function<void(const std::string& label)> on_first_load_finished;
};

class WebWindow final : public Window,
                        public NativeWebView,
                        public std::enable_shared_from_this<WebWindow> {
  public:
    // Main thread only.
    static std::expected<std::shared_ptr<WebWindow>, std::string> create(
        std::shared_ptr<const WindowHost> host, WindowSpec spec);
    ~WebWindow() override;

    const std::string& label() const override { return label_; }

    Status show() override;
    Status set_focus() override;
    Status close() override;
    Status set_inner_size(double width, double height) override;
    Status center() override;
    Status maximize() override;
    Status unmaximize() override;
    Status set_fullscreen(bool on) override;
    Status set_decorations(bool on) override;
    std::expected<WindowInfo, std::string> info() override;
    Status toggle_devtools() override;
    Status navigate(const std::string& address) override;
    Status clear_all_browsing_data() override;
    std::expected<std::string, std::string> current_address() override;
    bool with_native_webview(std::function<void(NativeWebView&)> f) override;
    Status on_event(std::function<void(WindowEvent)> listener) override;

    // NativeWebView, main thread.
    void disable_builtin_error_page() override;
    void on_navigation_completed(std::function<void(bool, int)> handler) override;
    void navigate_to_string(const std::string& html) override;

    // Main thread: the web view, or null once the window is destroyed.
    WebKitWebView* webkit_view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }
    // Main thread: sends message (an event delivery) to the page of the top frame.
    void deliver_event(const std::string& message_json);

  private:
    WebWindow(std::shared_ptr<const WindowHost> host, std::string label);
    Status build(const WindowSpec& spec);
    // Runs op on the main thread against a live window.
    Status run(std::function<Status()> op);
    void emit(WindowEvent event);
    void destroyed();

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer);
    static gboolean on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer);
    static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEvent*, gpointer self);

    // Inner size in logical units.
    struct InnerSize {
        int width = 0, height = 0;
        bool operator==(const InnerSize&) const = default;
    };
    static InnerSize current_size(GdkWindow* window);
    Status recentre();

    std::shared_ptr<const WindowHost> host_;
    std::string label_;

    // Main thread only.
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string committed_address_;
    bool provisional_ = false;
    bool load_failed_ = false;
    bool first_load_reported_ = false;
    std::optional<int> tls_status_;
    bool builtin_error_page_ = true;
    bool inspector_open_ = false;
    // While the browsing data are being cleared, a load asked on the main thread waits for the
    // clear to finish, so that the page it loads finds no data of before.
    int clears_running_ = 0;
    std::optional<std::string> load_after_clear_;
    bool inspector_watched_ = false;
    std::vector<std::function<void(bool, int)>> navigation_handlers_;
    std::vector<std::function<void(WindowEvent)>> listeners_;
    GdkWindowState state_ = GdkWindowState(0);
    int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
    InnerSize min_size_{1, 1};
    // The size last asked for, held to the minimum as GTK holds it, until the window has it.
    std::optional<InnerSize> asked_size_;
    // A centring for this inner size that waits for the window to have it outside full screen
    // and maximisation: only then does the window manager's frame around it have its final size.
    std::optional<InnerSize> centring_;
};

// The GTK window behind a fw::Window of this layer, or null for any other kind.
std::shared_ptr<WebWindow> as_web_window(const std::shared_ptr<Window>& window);

}  // namespace ovela::fw::gtk

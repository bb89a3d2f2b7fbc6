#pragma once
// The window system as the shell's commands see it. Every operation may be asked from any
// thread: off the main thread it is handed to the event loop and waited for, on the main
// thread it runs at once. A failed operation answers the window system's message text.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovela::fw {

using Status = std::expected<void, std::string>;

struct WindowSpec {
    enum class Content { External, Local };
    std::string label;
    Content content_kind = Content::External;
    std::string content;               // serialised address, or local path ("index.html")
    std::optional<std::string> title;  // absent: the layer's generic title
    double width = 800;                // inner size, logical units
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    // The layer's native drop handler. On, the layer takes dropped files, so that a dropped
    // file never replaces the page; off, the page receives every drop (files included).
    bool drag_drop = true;
    std::vector<std::string> init_scripts;  // top frame, document start, in this order
};

// The web view itself, for the few hooks that depend on the web engine (the offline page).
// Only ever used on the main thread.
class NativeWebView {
  public:
    virtual ~NativeWebView() = default;
    // Stops the engine from showing its own page for a failed load.
    virtual void disable_builtin_error_page() = 0;
    // Called on every finished top-frame navigation. web_error_status follows the numbering of
    // the other platform's web view (0 unknown, 14 operation cancelled, ...).
    virtual void on_navigation_completed(
        std::function<void(bool success, int web_error_status)> handler) = 0;
    // Shows html in place of the current page, under an address that is not the panel's.
    virtual void navigate_to_string(const std::string& html) = 0;
};

// What a page may ask about its window through the layer's own query commands.
struct WindowInfo {
    std::string title;
    double inner_width = 0, inner_height = 0;  // physical pixels
    double outer_width = 0, outer_height = 0;
    double inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;
    double scale_factor = 1;
    bool maximized = false, minimized = false, fullscreen = false, focused = false;
    bool decorated = true, visible = true, resizable = true;
};

enum class WindowEvent { FocusGained, FocusLost, Moved, Resized, CloseRequested, Destroyed };

// One window with its one web view; both carry the same label.
class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    virtual Status show() = 0;
    virtual Status set_focus() = 0;
    virtual Status close() = 0;
    virtual Status set_inner_size(double width, double height) = 0;  // logical units
    virtual Status center() = 0;
    virtual Status maximize() = 0;
    virtual Status unmaximize() = 0;
    virtual Status set_fullscreen(bool on) = 0;
    virtual Status set_decorations(bool on) = 0;

    virtual std::expected<WindowInfo, std::string> info() = 0;

    // Web view operations.
    virtual Status toggle_devtools() = 0;
    virtual Status navigate(const std::string& address) = 0;
    virtual Status clear_all_browsing_data() = 0;
    // The committed address of the top frame ("" before anything was committed).
    virtual std::expected<std::string, std::string> current_address() = 0;

    // Queues f to run on the main thread with the window's web view; false when the request
    // cannot be delivered (window or loop gone).
    virtual bool with_native_webview(std::function<void(NativeWebView&)> f) = 0;

    // Runs listener on the main thread for every event of this window.
    virtual Status on_event(std::function<void(WindowEvent)> listener) = 0;
};

}  // namespace ovela::fw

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
    std::string content;                  // serialised address, or local path ("index.html")
    std::optional<std::string> title;     // absent: the layer's generic title
    double width = 800;                   // inner size, logical units
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool drag_drop = true;                // the web view's native drag-and-drop handler
    std::vector<std::string> init_scripts;  // top frame, document start, in this order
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

    // Web view operations.
    virtual Status navigate(const std::string& address) = 0;
    virtual Status clear_all_browsing_data() = 0;
    // The committed address of the top frame ("" before anything was committed).
    virtual std::expected<std::string, std::string> current_address() = 0;

    // Runs listener on the main thread for every event of this window.
    virtual Status on_event(std::function<void(WindowEvent)> listener) = 0;
};

}  // namespace ovela::fw

/*
 * Puts a WebKit web view into a top-level GTK window and ties both to the host's callbacks.
 * Operations such as show() and navigate() go through run(), which hands the work to the main
 * queue, waits for it and refuses it once the window is gone. The signal handlers get a raw
 * pointer to the object, so destroyed() disconnects them before it clears the widget pointers.
 * Those handlers also finish what an operation began: the window manager applies a size or state
 * later, and on_configure() and on_window_state() then complete a pending centring. The load
 * handlers track the committed address and report each navigation's outcome, and on_message()
 * passes the page's calls to the host with a sink for the answer.
 */
#include "framework/gtk/window.hpp"

#include <cmath>
#include <future>
#include <string_view>
#include <utility>

#include "framework/gtk/bridge_messages.hpp"
#include "framework/gtk/file_drops.hpp"
#include "framework/gtk/frame_geometry.hpp"
#include "framework/gtk/web_error_status.hpp"
#include "framework/json.hpp"

namespace ovela::fw::gtk {
namespace {

const std::string WINDOW_CLOSED = "the window is closed";

// A call's user message, released on the main thread only: WebKit answers an unreplied
// message when it is finalised, which must not happen on another thread. One that can no
// longer reach the main thread is left to the process's end. Its reply is sent at most once,
// and only on the main thread; the web view may be gone by then, when the reply goes nowhere.
struct PendingReply {
    // Takes a reference of its own, so that the message outlives the signal handler that delivered
    // it and can be answered later.
    PendingReply(WebKitUserMessage* m, std::shared_ptr<MainQueue> q)
        : message(WEBKIT_USER_MESSAGE(g_object_ref(m))), queue(std::move(q)) {}
    // A copy would give back the one reference a second time, so there is none.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    WebKitUserMessage* message;
    std::shared_ptr<MainQueue> queue;
    bool replied = false;
    ~PendingReply() {
        if (queue->on_main()) g_object_unref(message);
    }
    void answer(std::string text) {
        if (replied) return;
        replied = true;
        // The answer's text is handed over as it is: the bridge writes valid UTF-8 JSON text,
        // which holds no NUL.
        auto* owned = new std::string(std::move(text));
        // The size counts the closing NUL, which is part of a string's serialised form: the 11
        // bytes of {"ok":true} go as 12. TRUE makes GVariant skip its own check of the bytes, and
        // the lambda frees the text once the variant has done with it.
        GVariant* value = g_variant_new_from_data(
            G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
            [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
        webkit_user_message_send_reply(message, webkit_user_message_new(CALL_MESSAGE, value));
    }
};

// The two null lists mean that no address is singled out or excluded, so the script runs in the
// top frame of whatever page loads. The manager keeps its own reference, hence the release at the
// end.
void add_script(WebKitUserContentManager* manager, const std::string& text) {
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Rounds to the nearest integer, halves away from zero, so 800.5 becomes 801.
int logical(double v) { return static_cast<int>(std::lround(v)); }

// Both bounds are included: 1 and 100000 pass, 0.5 and 100001 do not. The upper one also keeps the
// value within int for logical().
bool usable_size(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 &&
           width <= 100000 && height <= 100000;
}

}  // namespace

// Null when window is null or is some other kind of window.
std::shared_ptr<WebWindow> as_web_window(const std::shared_ptr<Window>& window) {
    return std::dynamic_pointer_cast<WebWindow>(window);
}

WebWindow::WebWindow(std::shared_ptr<const WindowHost> host, std::string label)
    : host_(std::move(host)), label_(std::move(label)) {}

// window_ is still set here when the last owner lets go before GTK has destroyed the window. The
// handlers must be off before the widget goes, because on_destroy() calls shared_from_this(),
// which throws when no owner is left. On this path listeners therefore get no Destroyed event and
// the host's on_destroyed is not called. The widget is noted first, as destroyed() clears window_.
WebWindow::~WebWindow() {
    if (window_) {
        GtkWidget* widget = GTK_WIDGET(window_);
        destroyed();
        gtk_widget_destroy(widget);
    }
}

std::expected<std::shared_ptr<WebWindow>, std::string> WebWindow::create(
    std::shared_ptr<const WindowHost> host, WindowSpec spec) {
    if (spec.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (!usable_size(spec.width, spec.height))
        return std::unexpected(std::string("invalid window size"));
    // The shared owner has to exist before build() runs, because handlers connected there call
    // shared_from_this().
    std::shared_ptr<WebWindow> self(new WebWindow(std::move(host), spec.label));
    if (auto built = self->build(spec); !built) return std::unexpected(built.error());
    return self;
}

// Calls GTK directly, not through run(), so it has to run on the main thread. The order matters in
// places: scripts and signal handlers are in place before the load starts, and the focus setting
// before the window is shown.
Status WebWindow::build(const WindowSpec& spec) {
    // The page API comes from the web-process extension; these scripts run after it.
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    for (const auto& script : spec.init_scripts) add_script(manager, script);

    // Both properties can be set at construction only, so the manager is made first. The view then
    // holds its own reference to it.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host_->context,
                                         "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Off, the web view's own drag and drop is all there is: the page handles every drop.
    if (spec.drag_drop) take_file_drops(view_);

    // Each handler gets this without a reference, and destroyed() later finds them all again by
    // that same pointer.
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, spec.title ? spec.title->c_str() : host_->default_title.c_str());
    if (host_->default_icon) gtk_window_set_icon(window_, host_->default_icon);
    gtk_window_set_default_size(window_, logical(spec.width), logical(spec.height));
    // A side without a minimum counts as 1: a min_width of 400 alone gives 400x1. The result is
    // kept in min_size_, which set_inner_size() needs.
    if (spec.min_width || spec.min_height) {
        GdkGeometry hints{};
        hints.min_width = logical(spec.min_width.value_or(1));
        hints.min_height = logical(spec.min_height.value_or(1));
        min_size_ = {hints.min_width, hints.min_height};
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    if (spec.maximized) gtk_window_maximize(window_);
    gtk_window_set_focus_on_map(window_, spec.focused);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

    const std::string address = spec.content_kind == WindowSpec::Content::Local
                                    ? local_page_address(spec.content)
                                    : spec.content;
    webkit_web_view_load_uri(view_, address.c_str());

    // Showing a window does not show its children, so the view is shown even when the window stays
    // hidden; a later show() then needs to show the window alone.
    gtk_widget_show(GTK_WIDGET(view_));
    if (spec.visible) {
        // Presenting also shows the window, and asks for the focus besides. Plain showing leaves
        // the focus alone, as set by focus_on_map above.
        if (spec.focused)
            gtk_window_present(window_);
        else
            gtk_widget_show(GTK_WIDGET(window_));
    }
    return {};
}

// Runs op on the main thread and returns its status. window_ is tested there, where on_destroy()
// clears it, so op may use window_ and view_ without testing them. Since the caller waits until op
// has run or been dropped, op may capture the caller's locals by reference. Two errors can come
// back: the queue's own, when the loop has ended, and op's.
Status WebWindow::run(std::function<Status()> op) {
    auto self = shared_from_this();
    auto result = host_->queue->call([self, op = std::move(op)]() -> Status {
        if (!self->window_) return std::unexpected(WINDOW_CLOSED);
        return op();
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

Status WebWindow::show() {
    return run([this]() -> Status {
        gtk_widget_show(GTK_WIDGET(window_));
        // A minimised window still counts as shown for GTK, so showing it would not bring it back.
        gtk_window_deiconify(window_);
        return {};
    });
}

Status WebWindow::set_focus() {
    return run([this]() -> Status {
        gtk_window_present(window_);
        return {};
    });
}

Status WebWindow::close() {
    return run([this]() -> Status {
        auto keep = shared_from_this();
        // Destroying a widget from code sends no "delete-event", so on_delete() does not run and
        // the listeners are told here.
        emit(WindowEvent::CloseRequested);
        // Tested again because a listener may already have destroyed the window.
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
        return {};
    });
}

Status WebWindow::set_inner_size(double width, double height) {
    if (!usable_size(width, height)) return std::unexpected(std::string("invalid window size"));
    return run([=, this]() -> Status {
        // GTK holds the window to its minimum, so a smaller size would never be reported and
        // asked_size_ would wait in vain. With a minimum of 400x300, asking for 300x500 gives
        // 400x500.
        const InnerSize size{std::max(logical(width), min_size_.width),
                             std::max(logical(height), min_size_.height)};
        gtk_window_resize(window_, size.width, size.height);
        // The window manager answers later; until then the window has its old size.
        asked_size_ = size;
        // A window that already has the size may get no configure event for it, so there is
        // nothing to wait for.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
            gdk && current_size(gdk) == size)
            asked_size_.reset();
        // A pending centring was reckoned for the size before this one, so it is given up;
        // center() has to come after the resize.
        centring_.reset();
        return {};
    });
}

Status WebWindow::center() {
    return run([this]() -> Status {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (!gdk) {
            // Not mapped yet: the window manager places it when it is shown.
            gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
            return {};
        }
        // By the size asked for, which the window may not have yet (GTK and the window manager
        // apply it later, after any change of full screen or maximisation asked before it).
        const bool resizing = asked_size_.has_value();
        // After set_inner_size(1000, 700) on an 800x600 window, asked_size_ still holds 1000x700
        // and becomes the centring's size. recentre() moves the frame at once but, as the window
        // is still 800x600, leaves centring_ set, and on_configure() finishes it when 1000x700
        // arrives.
        centring_ = asked_size_.value_or(current_size(gdk));
        auto status = recentre();
        // Without a size on its way there is nothing to wait for: a window in full screen or
        // maximised keeps its place.
        if (!resizing) centring_.reset();
        return status;
    });
}

WebWindow::InnerSize WebWindow::current_size(GdkWindow* window) {
    return {gdk_window_get_width(window), gdk_window_get_height(window)};
}

// Moves the frame so that, around the inner size the centring is for, it is centred on the work
// area, with the frame the window manager draws now. When the window does not have that size
// outside full screen and maximisation yet, the frame may still change (full screen has none, a
// maximised window a thinner one): the centring stays, and is made again once it has.
Status WebWindow::recentre() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk || !centring_) return {};
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk);
    // The centring is dropped with the error, so later window events do not try it again.
    if (!monitor) {
        centring_.reset();
        return std::unexpected(std::string("no monitor for the window"));
    }
    GdkRectangle area, frame;
    gdk_monitor_get_workarea(monitor, &area);
    const GdkPoint target =
        centred_frame_origin(area, centring_->width, centring_->height, frame_extents(gdk));
    gdk_window_get_frame_extents(gdk, &frame);
    // No move is asked for when the frame is already in place.
    if (frame.x != target.x || frame.y != target.y) gtk_window_move(window_, target.x, target.y);
    if (!(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) &&
        current_size(gdk) == *centring_)
        centring_.reset();
    return {};
}

Status WebWindow::maximize() {
    return run([this]() -> Status {
        // Left pending, the centring would move the window when it later comes back from the
        // maximised state at that size.
        centring_.reset();
        gtk_window_maximize(window_);
        return {};
    });
}

Status WebWindow::unmaximize() {
    return run([this]() -> Status {
        // Unlike maximize(), this keeps a pending centring: one asked for while maximised, with a
        // new size on its way, is waiting for just this change.
        gtk_window_unmaximize(window_);
        return {};
    });
}

Status WebWindow::set_fullscreen(bool on) {
    return run([=, this]() -> Status {
        if (on) {
            // Dropped on entering only, for the same reason as in maximize(); on leaving, a
            // pending centring can at last be made.
            centring_.reset();
            gtk_window_fullscreen(window_);
        } else
            gtk_window_unfullscreen(window_);
        return {};
    });
}

Status WebWindow::set_decorations(bool on) {
    return run([=, this]() -> Status {
        gtk_window_set_decorated(window_, on);
        return {};
    });
}

// GTK and GDK measure in logical units, and the result is in device pixels: an inner width of 800
// at scale 2 is reported as 1600.
std::expected<WindowInfo, std::string> WebWindow::info() {
    WindowInfo out;
    auto status = run([&, this]() -> Status {
        const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        out.scale_factor = scale;
        const char* title = gtk_window_get_title(window_);
        out.title = title ? title : "";
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        out.inner_width = width * scale;
        out.inner_height = height * scale;
        // Stands for a window that has no GdkWindow yet, whose frame is unknown. Its positions
        // then keep the defaults of WindowInfo.
        out.outer_width = out.inner_width;
        out.outer_height = out.inner_height;
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
            int x = 0, y = 0;
            // The origin is that of the content on the screen, while the frame extents below
            // include the title bar and borders.
            gdk_window_get_origin(gdk, &x, &y);
            out.inner_x = x * scale;
            out.inner_y = y * scale;
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            out.outer_x = frame.x * scale;
            out.outer_y = frame.y * scale;
            out.outer_width = frame.width * scale;
            out.outer_height = frame.height * scale;
        }
        // These three come from the last "window-state-event", so right after maximize() they can
        // still show the old state.
        out.maximized = state_ & GDK_WINDOW_STATE_MAXIMIZED;
        out.minimized = state_ & GDK_WINDOW_STATE_ICONIFIED;
        out.fullscreen = state_ & GDK_WINDOW_STATE_FULLSCREEN;
        out.focused = gtk_window_is_active(window_);
        out.decorated = gtk_window_get_decorated(window_);
        out.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
        out.resizable = gtk_window_get_resizable(window_);
        return {};
    });
    if (!status) return std::unexpected(status.error());
    return out;
}

Status WebWindow::toggle_devtools() {
    return run([this]() -> Status {
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // WebKit offers no inspector while this setting is off.
        webkit_settings_set_enable_developer_extras(settings, TRUE);
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        // The inspector's own view appears only once it has loaded, so a toggle asked while it
        // opens would open it again: what was asked last decides.
        if (!inspector_watched_) {
            // Connected once per window; otherwise each toggle would add another handler.
            inspector_watched_ = true;
            g_signal_connect(inspector, "closed",
                             G_CALLBACK(+[](WebKitWebInspector*, gpointer data) {
                                 static_cast<WebWindow*>(data)->inspector_open_ = false;
                             }),
                             this);
        }
        // inspector_open_ covers the time before the inspector's view exists, and the view covers
        // an inspector opened by other means, such as the context menu.
        if (inspector_open_ || webkit_web_inspector_get_web_view(inspector)) {
            inspector_open_ = false;
            webkit_web_inspector_close(inspector);
        } else {
            inspector_open_ = true;
            webkit_web_inspector_show(inspector);
        }
        return {};
    });
}

Status WebWindow::navigate(const std::string& address) {
    return run([&, this]() -> Status {
        // A page loaded during a clear could still find the old data, so the address waits for the
        // clear's end. One address is kept: navigating to A and then to B meanwhile loads B alone.
        if (clears_running_ > 0) {
            load_after_clear_ = address;
            return {};
        }
        webkit_web_view_load_uri(view_, address.c_str());
        return {};
    });
}

// Starts the clear through run(), which returns as soon as it has begun; the future then tells
// when it has ended. The data belongs to the web context, so other windows on the same context
// lose it too.
Status WebWindow::clear_all_browsing_data() {
    // Off the main thread the caller waits until the data is gone, so that what it does next
    // (a reload, say) finds none; on the main thread the loop must not be held up.
    auto done = std::make_shared<std::promise<Status>>();
    auto finished = done->get_future();
    const bool wait = !host_->queue->on_main();
    auto status = run([&, this]() -> Status {
        WebKitWebsiteDataManager* data =
            webkit_web_context_get_website_data_manager(host_->context);
        struct Clearing {
            std::shared_ptr<std::promise<Status>> done;
            std::weak_ptr<WebWindow> window;
        };
        // Owned by the callback, which deletes it. The weak pointer lets the window go while a
        // clear is running, and the promise is still kept for a waiting caller.
        auto* slot = new Clearing{done, weak_from_this()};
        // A count, not a flag, because clears may overlap: with two running, the first to end
        // leaves 1 and the second, reaching 0, starts the waiting load.
        ++clears_running_;
        webkit_website_data_manager_clear(
            data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer user) {
                std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(user));
                g_autoptr(GError) error = nullptr;
                if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                             result, &error))
                    clearing->done->set_value({});
                else
                    clearing->done->set_value(std::unexpected(std::string(error->message)));
                if (auto window = clearing->window.lock()) {
                    if (--window->clears_running_ == 0 && window->load_after_clear_) {
                        // Taken out and reset before the load starts, so that the next clear does
                        // not load it again. The object may outlive its widgets, hence the test of
                        // view_.
                        const std::string address = std::move(*window->load_after_clear_);
                        window->load_after_clear_.reset();
                        if (window->view_) webkit_web_view_load_uri(window->view_, address.c_str());
                    }
                }
            },
            slot);
        return {};
    });
    // When the start was refused, nobody will fulfil the promise, so this return has to come
    // before the wait. On the main thread success means no more than that the clear has begun.
    if (!status || !wait) return status;
    return finished.get();
}

std::expected<std::string, std::string> WebWindow::current_address() {
    std::string address;
    auto status = run([&, this]() -> Status {
        // Copied on the main thread, where the load handlers write it.
        address = committed_address_;
        return {};
    });
    if (!status) return std::unexpected(status.error());
    return address;
}

// Does not wait: even on the main thread f runs in a later turn of the loop. True means that f was
// queued, not that it has run, since it is skipped when the view is gone by then.
bool WebWindow::with_native_webview(std::function<void(NativeWebView&)> f) {
    auto self = shared_from_this();
    return host_->queue->post([self, f = std::move(f)] {
        if (self->view_) f(*self);
    });
}

Status WebWindow::on_event(std::function<void(WindowEvent)> listener) {
    return run([&, this]() -> Status {
        listeners_.push_back(std::move(listener));
        return {};
    });
}

// This and the functions below down to deliver_event() touch the window's state without run(), so
// they have to be called on the main thread, as they are from the work that with_native_webview()
// queues.
void WebWindow::disable_builtin_error_page() { builtin_error_page_ = false; }

void WebWindow::on_navigation_completed(std::function<void(bool, int)> handler) {
    navigation_handlers_.push_back(std::move(handler));
}

void WebWindow::navigate_to_string(const std::string& html) {
    if (view_)
        webkit_web_view_load_alternate_html(view_, html.c_str(), ALTERNATE_PAGE_ADDRESS, nullptr);
}

// Neither a callback nor an error comes back, so an event that cannot be delivered is lost without
// notice.
void WebWindow::deliver_event(const std::string& message_json) {
    if (!view_) return;
    // The extension hands it to the page API of the main frame alone.
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(EVENT_MESSAGE, g_variant_new_string(message_json.c_str())),
        nullptr, nullptr, nullptr);
}

// The copy also covers a listener that closes the window, since on_destroy() empties listeners_
// during the walk. A listener added meanwhile hears the next event first.
void WebWindow::emit(WindowEvent event) {
    // A listener may add listeners; walk a copy.
    auto listeners = listeners_;
    for (auto& listener : listeners) listener(event);
}

// Cuts the object off from its widgets without destroying them. The inspector is reached through
// the view, so the pointers are cleared last; a null window_ is what makes run() answer that the
// window is closed. A second call does nothing.
void WebWindow::destroyed() {
    if (view_) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(view_), this);
        g_signal_handlers_disconnect_by_data(view_, this);
    }
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
    view_ = nullptr;
    window_ = nullptr;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // Until the commit the view's address is that of a page not yet shown, and
            // on_uri_changed() must not take it over.
            self->provisional_ = true;
            self->tls_status_.reset();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
        case WEBKIT_LOAD_COMMITTED: {
            self->provisional_ = false;
            const char* uri = webkit_web_view_get_uri(view);
            self->committed_address_ = uri ? uri : "";
            if (self->host_->on_new_document) self->host_->on_new_document(self->label_);
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            self->provisional_ = false;
            // A handler may drop the last outside owner, and the members below are still needed.
            auto keep = self->shared_from_this();
            // WebKit reports a failed load as finished as well. on_load_failed() has already told
            // the handlers, so the flag keeps them from hearing of a success too.
            const bool failed = self->load_failed_;
            self->load_failed_ = false;
            if (!failed) {
                const bool success = !self->tls_status_;
                const int status = self->tls_status_.value_or(0);
                self->tls_status_.reset();
                auto handlers = self->navigation_handlers_;
                for (auto& handler : handlers) handler(success, status);
            }
            // Reported once in the window's life, and after a failed first load as well.
            if (!self->first_load_reported_) {
                self->first_load_reported_ = true;
                if (self->host_->on_first_load_finished)
                    self->host_->on_first_load_finished(self->label_);
            }
            break;
        }
    }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                   gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    auto keep = self->shared_from_this();
    // The status from on_tls_errors() comes first because it is more exact: for an expired
    // certificate it is 2, while the error that follows may give just the general 5.
    const int status = self->tls_status_.value_or(web_error_status(error));
    self->tls_status_.reset();
    self->load_failed_ = true;
    auto handlers = self->navigation_handlers_;
    for (auto& handler : handlers) handler(false, status);
    // TRUE tells WebKit that the failure is dealt with, which keeps its own error page away.
    return self->builtin_error_page_ ? FALSE : TRUE;
}

gboolean WebWindow::on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*,
                                  GTlsCertificateFlags flags, gpointer data) {
    // Kept for on_load_failed(), which WebKit calls next because FALSE is returned here.
    static_cast<WebWindow*>(data)->tls_status_ = tls_error_status(flags);
    return FALSE;
}

void WebWindow::on_uri_changed(GObject*, GParamSpec*, gpointer data) {
    // Same-document navigations (history.pushState, fragments) move the committed address
    // without a new load; during a provisional load the address is not yet committed.
    auto* self = static_cast<WebWindow*>(data);
    if (self->provisional_ || !self->view_) return;
    const char* uri = webkit_web_view_get_uri(self->view_);
    self->committed_address_ = uri ? uri : "";
}

gboolean WebWindow::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // FALSE leaves a message of another name to other handlers. TRUE at the end claims this one,
    // whose reply may come long after the handler has returned.
    if (g_strcmp0(webkit_user_message_get_name(message), CALL_MESSAGE) != 0) return FALSE;
    // Shared because the queue's std::function needs work that can be copied, while there is one
    // message to answer and release.
    auto pending = std::make_shared<PendingReply>(message, self->host_->queue);
    // The answer is given on the main thread, and the message released there.
    AnswerSink answer = [pending, queue = self->host_->queue](std::string text) mutable {
        if (queue->on_main()) {
            pending->answer(std::move(text));
            return;
        }
        // Moved, not copied, so that the last reference goes with the queued work on the main
        // thread; PendingReply does not release the message on any other.
        queue->post([pending = std::move(pending), text = std::move(text)]() mutable {
            pending->answer(std::move(text));
        });
    };

    // Only the extension sends this message, with the main frame's address, the call's JSON
    // text, and maybe a long "data" argument beside it. Anything else goes on as a call of no
    // sender and no text.
    IncomingCall call{{}, {}, self->label_, self->committed_address_};
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // Checked before unpacking, as g_variant_get() demands a value of exactly the format's type.
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssmay)"))) {
        const char* sender = nullptr;
        const char* text = nullptr;
        g_autoptr(GVariant) side = nullptr;
        // The two strings are borrowed from parameters, while the byte array comes as a new
        // reference that side gives back on return. It is null when the call has no such argument.
        g_variant_get(parameters, "(&s&sm@ay)", &sender, &text, &side);
        call.sender = sender;
        call.text = text;
        if (side) {
            gsize size = 0;
            // The length comes from the array itself, so the bytes need no closing NUL.
            const void* bytes = g_variant_get_fixed_array(side, &size, 1);
            call.data = std::string_view(static_cast<const char*>(bytes), size);
        }
    }
    // Called without a test, unlike the host's other callbacks, so a host has to set it.
    self->host_->on_call(call, std::move(answer));
    return TRUE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->emit(WindowEvent::CloseRequested);
    // Lets GTK go on and destroy the window, which leads to on_destroy(); a listener cannot hold
    // the close back through this event.
    return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // The host may drop its last reference in on_destroyed, while label_ is still in use.
    auto keep = self->shared_from_this();
    self->emit(WindowEvent::Destroyed);
    self->destroyed();
    // Cleared after the Destroyed event has gone out. Letting the callbacks go also frees whatever
    // they captured, which may include this window.
    self->listeners_.clear();
    self->navigation_handlers_.clear();
    if (self->host_->on_destroyed) self->host_->on_destroyed(self->label_);
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->emit(WindowEvent::FocusGained);
    // FALSE in both focus handlers lets GTK do its own focus handling as well.
    return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->emit(WindowEvent::FocusLost);
    return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    const GdkEventConfigure& c = event->configure;
    // Configure events also come when nothing has changed, so each is compared with the last one:
    // from 800x600 to 1000x700 at the same place, listeners get Resized but not Moved.
    const bool moved = c.x != self->last_x_ || c.y != self->last_y_;
    const bool resized = c.width != self->last_width_ || c.height != self->last_height_;
    self->last_x_ = c.x;
    self->last_y_ = c.y;
    self->last_width_ = c.width;
    self->last_height_ = c.height;
    const InnerSize size{c.width, c.height};
    // An empty optional equals no size, so without a request or a centring these tests do nothing.
    if (self->asked_size_ == size) self->asked_size_.reset();
    if (self->centring_ == size &&
        !(self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)))
        (void)self->recentre();
    // Listeners come last, when the stored geometry is already up to date for whatever they ask of
    // the window.
    if (moved) self->emit(WindowEvent::Moved);
    if (resized) self->emit(WindowEvent::Resized);
    return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Stored before the test below, since recentre() reads state_ too when it decides whether the
    // centring is done.
    self->state_ = event->window_state.new_window_state;
    // The window may have reached the size before the window manager said it left the state.
    if (self->centring_ &&
        !(self->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)))
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
            gdk && current_size(gdk) == *self->centring_)
            (void)self->recentre();
    return FALSE;
}

}  // namespace ovela::fw::gtk

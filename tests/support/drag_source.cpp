// A second X client for the drag-and-drop tests: it shows a small window of its own, presses the
// pointer on it and drags a file or a text to a point of the screen with real pointer motion
// (XTest), as a person dragging from a file manager or an editor would, and drops it there once
// the window under the pointer has accepted the drag.
//
//   ovela_test_drag_source (--file PATH | --text TEXT) X Y
//
// Prints "dropped" and exits 0 when the drop went through; prints "failed: " and the step that
// did not come within its deadline (or what the drop answered) and exits 1 otherwise; exits 2 on
// a usage error.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// Each step may take this long on a loaded machine before the drag counts as failed.
constexpr auto STEP_DEADLINE = std::chrono::seconds(30);
constexpr int BOX = 48;     // the source window's size
constexpr int CORNER = 8;   // its place on the screen
constexpr int STRIDE = 12;  // pixels per motion event on the way

enum class Step { Mapped, OverSource, Pressed, Travel, Accepted, Ended };

const char* step_name(Step step) {
    switch (step) {
        case Step::Mapped:
            return "the source window was not mapped";
        case Step::OverSource:
            return "the pointer did not reach the source window";
        case Step::Pressed:
            return "the source window did not see the button press";
        case Step::Travel:
            return "the drag did not start";
        case Step::Accepted:
            return "no window under the drop point accepted the drag";
        case Step::Ended:
            return "the drop was not answered";
    }
    return "?";
}

struct Drag {
    bool file = false;
    std::string payload;  // a file:// URI or the text
    int to_x = 0, to_y = 0;

    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    Display* display = nullptr;
    GdkDragContext* context = nullptr;

    Step step = Step::Mapped;
    Clock::time_point since = Clock::now();
    bool mapped = false, pressed = false, ended = false;
    int x = 0, y = 0;  // where the pointer was sent last
    int ticks = 0;
    std::string failure;  // from drag-failed
    int status = 1;
};

void next(Drag& d, Step step) {
    d.step = step;
    d.since = Clock::now();
}

void move_pointer(Drag& d, int x, int y) {
    d.x = x;
    d.y = y;
    XTestFakeMotionEvent(d.display, -1, x, y, CurrentTime);
    XFlush(d.display);
}

void button(Drag& d, bool down) {
    XTestFakeButtonEvent(d.display, 1, down ? True : False, CurrentTime);
    XFlush(d.display);
}

void finish(Drag& d, int status, const std::string& line) {
    if (d.step >= Step::Pressed && d.step < Step::Ended) button(d, false);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    d.status = status;
    gtk_main_quit();
}

bool pointer_over_source(Drag& d) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    return under && gtk_widget_get_window(d.box) == under;
}

gboolean tick(gpointer data) {
    Drag& d = *static_cast<Drag*>(data);
    ++d.ticks;
    if (Clock::now() - d.since > STEP_DEADLINE) {
        finish(d, 1, std::string("failed: ") + step_name(d.step));
        return G_SOURCE_REMOVE;
    }
    switch (d.step) {
        case Step::Mapped:
            if (!d.mapped) break;
            move_pointer(d, CORNER + BOX / 2, CORNER + BOX / 2);
            next(d, Step::OverSource);
            break;
        case Step::OverSource:
            // A window of the window manager may have been raised over ours meanwhile.
            if (!pointer_over_source(d)) {
                gdk_window_raise(gtk_widget_get_window(d.window));
                break;
            }
            button(d, true);
            next(d, Step::Pressed);
            break;
        case Step::Pressed:
            if (d.pressed) next(d, Step::Travel);
            break;
        case Step::Travel: {
            const int dx = d.to_x - d.x, dy = d.to_y - d.y;
            const double distance = std::hypot(dx, dy);
            if (distance <= STRIDE) {
                move_pointer(d, d.to_x, d.to_y);
                if (d.context) next(d, Step::Accepted);
                break;
            }
            move_pointer(d, d.x + static_cast<int>(std::lround(dx * STRIDE / distance)),
                         d.y + static_cast<int>(std::lround(dy * STRIDE / distance)));
            break;
        }
        case Step::Accepted:
            if (gdk_drag_context_get_dest_window(d.context) &&
                gdk_drag_context_get_selected_action(d.context) != 0) {
                button(d, false);
                next(d, Step::Ended);
                break;
            }
            // Now and then a little motion, so that the target is asked again.
            if (d.ticks % 10 == 0) move_pointer(d, d.to_x + (d.ticks % 20 == 0 ? 1 : 0), d.to_y);
            break;
        case Step::Ended:
            if (!d.ended) break;
            if (d.failure.empty())
                finish(d, 0, "dropped");
            else
                finish(d, 1, "failed: " + d.failure);
            return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                 gpointer data) {
    Drag& d = *static_cast<Drag*>(data);
    if (d.file) {
        gchar* uris[] = {const_cast<gchar*>(d.payload.c_str()), nullptr};
        gtk_selection_data_set_uris(selection, uris);
    } else {
        gtk_selection_data_set_text(selection, d.payload.c_str(), -1);
    }
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
    const char* names[] = {"success",   "no target",   "cancelled by the user",
                           "timed out", "grab broken", "error"};
    static_cast<Drag*>(data)->failure =
        result >= 0 && result <= GTK_DRAG_RESULT_ERROR ? names[result] : "unknown result";
    return TRUE;  // no animation back to the source
}

int usage() {
    std::fprintf(stderr, "usage: ovela_test_drag_source (--file PATH | --text TEXT) X Y\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 5) return usage();
    Drag d;
    const std::string kind = argv[1];
    if (kind == "--file") {
        d.file = true;
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(argv[2], nullptr, &error);
        if (!uri) {
            std::fprintf(stderr, "not an absolute path: %s\n", error->message);
            g_error_free(error);
            return 2;
        }
        d.payload = uri;
        g_free(uri);
    } else if (kind == "--text") {
        d.payload = argv[2];
    } else {
        return usage();
    }
    char* end = nullptr;
    d.to_x = static_cast<int>(std::strtol(argv[3], &end, 10));
    if (*end) return usage();
    d.to_y = static_cast<int>(std::strtol(argv[4], &end, 10));
    if (*end) return usage();

    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) {
        std::fprintf(stderr, "an X display is needed\n");
        return 2;
    }
    d.display = gdk_x11_display_get_xdisplay(display);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(d.display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "the display has no XTEST extension\n");
        return 2;
    }

    // Out of the window manager's hands, so that it is where it is asked to be.
    d.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(d.window), CORNER, CORNER);
    gtk_window_set_default_size(GTK_WINDOW(d.window), BOX, BOX);
    d.box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(d.window), d.box);

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (d.file)
        gtk_target_list_add_uri_targets(targets, 0);
    else
        gtk_target_list_add_text_targets(targets, 0);
    gtk_drag_source_set(d.box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(d.box, targets);
    gtk_target_list_unref(targets);

    g_signal_connect(d.box, "drag-data-get", G_CALLBACK(on_data_get), &d);
    g_signal_connect(d.box, "drag-failed", G_CALLBACK(on_failed), &d);
    g_signal_connect(d.box, "drag-begin",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer data) {
                         static_cast<Drag*>(data)->context = context;
                     }),
                     &d);
    g_signal_connect(d.box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer data) {
                         static_cast<Drag*>(data)->ended = true;
                     }),
                     &d);
    g_signal_connect(d.box, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<Drag*>(data)->pressed = true;
                         return FALSE;
                     }),
                     &d);
    g_signal_connect(d.window, "map-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<Drag*>(data)->mapped = true;
                         return FALSE;
                     }),
                     &d);
    gtk_widget_show_all(d.window);
    g_timeout_add(20, tick, &d);
    gtk_main();
    return d.status;
}

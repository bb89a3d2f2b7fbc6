#include "framework/gtk/file_drops.hpp"

namespace ovela::fw::gtk {
namespace {

// Files travel as a URI list. A drag that the view itself started is the page's own business.
bool carries_files(GtkWidget* view, GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) == view) return false;
    const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
    return false;
}

// The handlers run before the web view's own ones; answering TRUE ends the signal there.
gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(view, context)) return FALSE;
    // Only as a copy: a drop that the source could take for a move would lose the file there.
    const bool copy = gdk_drag_context_get_actions(context) & GDK_ACTION_COPY;
    gdk_drag_status(context, copy ? GDK_ACTION_COPY : GdkDragAction(0), time);
    return TRUE;
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(view, context)) return FALSE;
    gtk_drag_finish(context, TRUE, FALSE, time);
    return TRUE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer) {
    if (carries_files(view, context)) g_signal_stop_emission_by_name(view, "drag-leave");
}

}  // namespace

void take_file_drops(WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
}

}  // namespace ovela::fw::gtk

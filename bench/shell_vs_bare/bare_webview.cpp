// The baseline every figure of the shell is measured against: one GTK window, one WebKitGTK
// web view and a script message handler with reply that answers at once. A measuring tool,
// not part of the shell.
//
//   bare_webview URL [CERT_FILE HOST]
// The page drives the round-trip phases by posting to window.webkit.messageHandlers.bare:
// a string counts as a sequential call, {"mark":"in-flight"} starts the in-flight phase,
// {"mark":"done","calls":N,...} ends it; the program then prints its figures and runs on
// until it is stopped.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/shell_vs_bare/round_trip_clock.hpp"

namespace {

ovela::bench::RoundTripClock round_trips;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    JSCContext* context = jsc_value_get_context(value);
    if (jsc_value_is_string(value)) {
        round_trips.call();
        g_autofree char* text = jsc_value_to_string(value);
        g_autoptr(JSCValue) answer =
            jsc_value_new_number(context, static_cast<double>(strlen(text)));
        webkit_script_message_reply_return_value(reply, answer);
        return TRUE;
    }
    if (jsc_value_is_object(value)) {
        g_autoptr(JSCValue) mark = jsc_value_object_get_property(value, "mark");
        g_autofree char* mark_text = jsc_value_to_string(mark);
        if (g_strcmp0(mark_text, "in-flight") == 0) {
            round_trips.start_in_flight();
        } else if (g_strcmp0(mark_text, "done") == 0) {
            g_autoptr(JSCValue) calls = jsc_value_object_get_property(value, "calls");
            g_autoptr(JSCValue) failures = jsc_value_object_get_property(value, "failures");
            g_autoptr(JSCValue) error = jsc_value_object_get_property(value, "error");
            g_autofree char* error_text = jsc_value_to_string(error);
            round_trips.end_in_flight(static_cast<std::uint64_t>(jsc_value_to_double(calls)),
                                      static_cast<std::uint64_t>(jsc_value_to_double(failures)),
                                      error_text);
            std::printf("%s\n", round_trips.report().c_str());
            std::fflush(stdout);
        }
    }
    g_autoptr(JSCValue) answer = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_webview URL [CERT_FILE HOST]\n");
        return 64;
    }
    // The shell sets these switches at start-up; the baseline takes the same rendering path.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare",
                                                                           nullptr);

    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (argc >= 4) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(argv[2], &error);
        if (certificate == nullptr) {
            std::fprintf(stderr, "bare_webview: %s\n", error->message);
            return 1;
        }
        webkit_web_context_allow_tls_certificate_for_host(
            webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)), certificate, argv[3]);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The shell's main window opens maximised: the same surface to paint.
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}

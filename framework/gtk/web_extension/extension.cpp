// The web-process side of the command bridge. For the main frame alone it evaluates the page
// API (page_api.js) when the frame's window object is made, hands it one native function, and
// carries each call to the UI process as a user message; the answer comes back as the
// message's reply. Sub-frames get nothing: there is no handler object in any world, and a
// user message can only be sent from here. Events from the shell arrive as user messages to
// the page and go to the main frame's page API.
#include <webkit2/webkit-web-extension.h>

#include <string_view>

#include "framework/gtk/bridge_messages.hpp"
#include "framework/gtk/embedded.hpp"

namespace {

using namespace ovela::fw::gtk;

// The page API of the main frame's current document. Every new window object makes a new
// generation; what an older one sent is answered to no one.
struct PageState {
    unsigned generation = 0;
    // reply(id, text) and event(text) of the current document's page API, or null.
    JSCValue* reply = nullptr;
    JSCValue* event = nullptr;
    void clear() {
        if (reply) g_object_unref(reply);
        if (event) g_object_unref(event);
        reply = event = nullptr;
    }
    ~PageState() { clear(); }
};

constexpr const char* STATE_KEY = "ovela-bridge-state";

PageState* state_of(WebKitWebPage* page) {
    return static_cast<PageState*>(g_object_get_data(G_OBJECT(page), STATE_KEY));
}

// Who a native function or a pending call belongs to: a page that may go away first.
struct Owner {
    GWeakRef page;
    GWeakRef frame;  // the main frame, for the native function
    unsigned generation;
    double id = 0;
    explicit Owner(WebKitWebPage* p, unsigned g, WebKitFrame* f = nullptr) : generation(g) {
        g_weak_ref_init(&page, p);
        g_weak_ref_init(&frame, f);
    }
    ~Owner() {
        g_weak_ref_clear(&page);
        g_weak_ref_clear(&frame);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
};

// Calls a function of the current document's page API; nothing for an older document's.
template <class... Arguments>
void call_page(WebKitWebPage* page, unsigned generation, JSCValue* PageState::*which,
               Arguments... arguments) {
    PageState* state = state_of(page);
    if (!state || state->generation != generation || !(state->*which)) return;
    JSCValue* function = state->*which;
    if (JSCValue* result = jsc_value_function_call(function, arguments..., G_TYPE_NONE))
        g_object_unref(result);
    // A listener's exception stays the page's; it must not stick to the next call.
    jsc_context_clear_exception(jsc_value_get_context(function));
}

void deliver_answer(WebKitWebPage* page, unsigned generation, double id, const char* text) {
    call_page(page, generation, &PageState::reply, G_TYPE_DOUBLE, id, G_TYPE_STRING, text);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    Owner* owner = static_cast<Owner*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) message =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    g_autoptr(WebKitWebPage) page = WEBKIT_WEB_PAGE(g_weak_ref_get(&owner->page));
    if (page) {
        GVariant* parameters = message ? webkit_user_message_get_parameters(message) : nullptr;
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
            deliver_answer(page, owner->generation, owner->id,
                           g_variant_get_string(parameters, nullptr));
        } else {
            // The page's promise must not hang: the answer says why there is none.
            const char* why = error ? error->message : "bad answer from the shell";
            g_autoptr(GString) text = g_string_new("{\"ok\":false,\"error\":\"");
            for (const char* c = why; *c; ++c) {
                if (*c == '"' || *c == '\\') g_string_append_c(text, '\\');
                if (static_cast<unsigned char>(*c) >= 0x20) g_string_append_c(text, *c);
            }
            g_string_append(text, "\"}");
            deliver_answer(page, owner->generation, owner->id, text->str);
        }
    }
    delete owner;
}

// One call of the page API. The address of the calling document is the main frame's, read
// here; a function of an older document sends none, so that the shell refuses its calls.
void post_call(const Owner* owner, double id, const char* text, GVariant* side_data) {
    g_autoptr(WebKitWebPage) page =
        WEBKIT_WEB_PAGE(g_weak_ref_get(const_cast<GWeakRef*>(&owner->page)));
    if (!page || !text) {
        if (side_data) g_variant_unref(g_variant_ref_sink(side_data));
        return;
    }
    g_autoptr(GObject) frame = G_OBJECT(g_weak_ref_get(const_cast<GWeakRef*>(&owner->frame)));
    const PageState* state = state_of(page);
    const char* sender = "";
    if (frame && state && state->generation == owner->generation)
        if (const char* uri = webkit_frame_get_uri(WEBKIT_FRAME(frame))) sender = uri;
    GVariant* members[] = {g_variant_new_string(sender), g_variant_new_string(text),
                           g_variant_new_maybe(G_VARIANT_TYPE_BYTESTRING, side_data)};
    auto* pending = new Owner(page, owner->generation);
    pending->id = id;
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(CALL_MESSAGE, g_variant_new_tuple(members, 3)), nullptr,
        on_reply, pending);
}

// send(id, text): a call whose arguments are all in its JSON text.
void send_call(double id, const char* text, gpointer owner) {
    post_call(static_cast<const Owner*>(owner), id, text, nullptr);
}

// sendWithData(id, text, data): a call with a long "data" argument beside its JSON text, as
// UTF-8 bytes taken over as the script engine gives them (the shell checks them).
void send_call_with_data(double id, const char* text, JSCValue* data, gpointer owner) {
    GVariant* side_data = nullptr;
    if (data && jsc_value_is_string(data)) {
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(data);
        side_data = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    }
    post_call(static_cast<const Owner*>(owner), id, text, side_data);
}

void forget_owner(gpointer owner) { delete static_cast<Owner*>(owner); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    PageState* state = state_of(page);
    if (!state) return;
    ++state->generation;
    state->clear();
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) factory =
        jsc_context_evaluate(context, PAGE_API_SCRIPT.data(), gssize(PAGE_API_SCRIPT.size()));
    if (!factory || !jsc_value_is_function(factory)) {
        g_warning("the page API cannot be set up");
        return;
    }
    g_autoptr(JSCValue) send = jsc_value_new_function(
        context, nullptr, G_CALLBACK(send_call), new Owner(page, state->generation, frame),
        forget_owner, G_TYPE_NONE, 2, G_TYPE_DOUBLE, G_TYPE_STRING);
    g_autoptr(JSCValue) send_with_data =
        jsc_value_new_function(context, nullptr, G_CALLBACK(send_call_with_data),
                               new Owner(page, state->generation, frame), forget_owner, G_TYPE_NONE,
                               3, G_TYPE_DOUBLE, G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* receiver = jsc_value_function_call(factory, JSC_TYPE_VALUE, send, JSC_TYPE_VALUE,
                                                 send_with_data, G_TYPE_NONE);
    if (receiver && jsc_value_is_object(receiver)) {
        state->reply = jsc_value_object_get_property(receiver, "reply");
        state->event = jsc_value_object_get_property(receiver, "event");
    }
    if (receiver) g_object_unref(receiver);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), EVENT_MESSAGE) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    if (const PageState* state = state_of(page))
        call_page(page, state->generation, &PageState::event, G_TYPE_STRING,
                  g_variant_get_string(parameters, nullptr));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_object_set_data_full(G_OBJECT(page), STATE_KEY, new PageState,
                           [](gpointer state) { delete static_cast<PageState*>(state); });
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}

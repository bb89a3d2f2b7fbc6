/*
 * Answers the layer's own URI scheme from the built-in assets. register_local_scheme() installs
 * serve() on a web context, and WebKit then calls it for each request of that scheme. serve()
 * checks the host, looks the path up in the asset map and finishes the request with either an
 * error or a response whose type content_type_for() picks from the name. The map travels as a raw
 * pointer and is read anew on each request.
 */
#include "framework/gtk/local_scheme.hpp"

#include <array>
#include <utility>

#include "framework/gtk/window.hpp"

namespace ovela::fw::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const config::AssetMap*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only "ovela-app://localhost/..." names a page; any other host names nothing.
    const std::string origin = std::string(LOCAL_ORIGIN) + "/";
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> page;
    if (uri && std::string_view(uri).starts_with(origin) && path)
        page = config::load_asset(assets, path);
    if (!page) {
        g_autoptr(GError) error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    // Read before the move below, which leaves the page's string in an unspecified state.
    const gsize size = page->size();
    auto* text = new std::string(std::move(*page));
    // The bytes point into text instead of copying it, and the lambda deletes it when their last
    // reference goes. The stream holds its own reference, so the local one may end here.
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        text->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, content_type_for(path).c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> TYPES{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
    }};
    // For "/js/app.mjs" the last slash is at 3, so name is "app.mjs" and the type is JavaScript's.
    // A path without a slash is taken whole.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) return "text/html; charset=utf-8";  // "/" serves the index page
    // The size test passes over a name that is nothing but an extension, so ".html" goes out as
    // application/octet-stream. Matching is case-sensitive, so "A.PNG" does too.
    for (const auto& [ext, type] : TYPES)
        if (name.size() > ext.size() && name.ends_with(ext)) return std::string(type);
    return "application/octet-stream";
}

void register_local_scheme(WebKitWebContext* context, const config::AssetMap& assets) {
    webkit_web_context_register_uri_scheme(context, LOCAL_SCHEME, serve,
                                           const_cast<config::AssetMap*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so its pages are secure contexts; local, so no remote page can load or frame it.
    webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_SCHEME);
    webkit_security_manager_register_uri_scheme_as_local(security, LOCAL_SCHEME);
}

}  // namespace ovela::fw::gtk

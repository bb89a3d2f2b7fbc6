/*
 * Turns a GLib error or a set of certificate flags into one status number. web_error_status()
 * chooses a table by the error's domain, since the codes of different domains overlap, and each
 * table has a fallback for codes it does not list. tls_error_status() works on certificate flags
 * instead, which tell more about the cause than a TLS error's code does. Nothing here keeps state.
 */
#include "framework/gtk/web_error_status.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace ovela::fw::gtk {
namespace {

// libsoup's session errors, known by their domain's name so that the layer need not link it.
enum SoupSessionError {
    // Numbered by position, from PARSING as 0 to MESSAGE_ALREADY_IN_QUEUE as 6, and compared with
    // the raw code of a libsoup error, so the order must stay libsoup's.
    PARSING,
    ENCODING,
    TOO_MANY_REDIRECTS,
    TOO_MANY_RESTARTS,
    REDIRECT_NO_LOCATION,
    REDIRECT_BAD_URI,
    MESSAGE_ALREADY_IN_QUEUE
};

int io_status(int code) {
    switch (code) {
        // A navigation that the page or the shell gives up arrives as WebKit's own "cancelled".
        // GIO's comes from below, when a connection was dropped mid-way (WebKit reports a
        // refused server certificate so at times), and must not pass as a cancelled navigation.
        case G_IO_ERROR_CANCELLED:
            return STATUS_CONNECTION_ABORTED;
        case G_IO_ERROR_TIMED_OUT:
            return STATUS_TIMEOUT;
        case G_IO_ERROR_CONNECTION_REFUSED:
            return STATUS_CANNOT_CONNECT;
        case G_IO_ERROR_HOST_UNREACHABLE:
            return STATUS_SERVER_UNREACHABLE;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return STATUS_DISCONNECTED;
        case G_IO_ERROR_NOT_CONNECTED:
            return STATUS_DISCONNECTED;
        // GIO gives G_IO_ERROR_BROKEN_PIPE the same value, so a broken pipe lands here too, and a
        // second case for it would not compile.
        case G_IO_ERROR_CONNECTION_CLOSED:
            return STATUS_CONNECTION_RESET;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return STATUS_HOST_NAME_NOT_RESOLVED;
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
            return STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED;
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
            return STATUS_CANNOT_CONNECT;
        case G_IO_ERROR_INVALID_DATA:
        case G_IO_ERROR_MESSAGE_TOO_LARGE:
            return STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE;
        default:
            return STATUS_UNEXPECTED_ERROR;
    }
}

int tls_status(int code) {
    switch (code) {
        case G_TLS_ERROR_BAD_CERTIFICATE:
            return STATUS_CERTIFICATE_IS_INVALID;
        case G_TLS_ERROR_CERTIFICATE_REQUIRED:
            return STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS;
        case G_TLS_ERROR_EOF:
            return STATUS_CONNECTION_ABORTED;
        case G_TLS_ERROR_NOT_TLS:
        case G_TLS_ERROR_HANDSHAKE:
        case G_TLS_ERROR_INAPPROPRIATE_FALLBACK:
            return STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE;
        // Codes without a case, such as G_TLS_ERROR_MISC, count as a certificate problem here,
        // whereas the other tables fall back to an unexpected or unknown error.
        default:
            return STATUS_CERTIFICATE_IS_INVALID;
    }
}

int soup_status(int code) {
    switch (code) {
        case PARSING:
        case ENCODING:
            return STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case TOO_MANY_REDIRECTS:
        case TOO_MANY_RESTARTS:
        case REDIRECT_NO_LOCATION:
        case REDIRECT_BAD_URI:
            return STATUS_REDIRECT_FAILED;
        default:
            return STATUS_UNEXPECTED_ERROR;
    }
}

int network_status(int code) {
    switch (code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            return STATUS_OPERATION_CANCELED;
        case WEBKIT_NETWORK_ERROR_TRANSPORT:
            return STATUS_CANNOT_CONNECT;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            return STATUS_UNEXPECTED_ERROR;
        // WEBKIT_NETWORK_ERROR_FAILED, the general failure, ends here, as it says nothing of the
        // cause.
        default:
            return STATUS_UNKNOWN;
    }
}

int policy_status(int code) {
    // A load the policy interrupted (a download, another navigation) was given up, not failed.
    if (code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return STATUS_OPERATION_CANCELED;
    if (code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) return STATUS_CANNOT_CONNECT;
    return STATUS_UNEXPECTED_ERROR;
}

}  // namespace

int web_error_status(const GError* error) {
    if (!error) return STATUS_UNKNOWN;
    const int code = error->code;
    // The domains are quarks fetched by function calls at run time, not constants, so they are
    // compared one by one rather than in a switch.
    if (error->domain == WEBKIT_NETWORK_ERROR) return network_status(code);
    if (error->domain == WEBKIT_POLICY_ERROR) return policy_status(code);
    if (error->domain == G_IO_ERROR) return io_status(code);
    if (error->domain == G_TLS_ERROR) return tls_status(code);
    if (error->domain == G_RESOLVER_ERROR) return STATUS_HOST_NAME_NOT_RESOLVED;
    // A quark's number is given out at run time, so this domain is told by its string.
    if (std::string_view(g_quark_to_string(error->domain)) == "soup-session-error-quark")
        return soup_status(code);
    return STATUS_UNKNOWN;
}

int tls_error_status(GTlsCertificateFlags flags) {
    // Several flags may be set at once and the first match wins: expired together with bad
    // identity gives 2, STATUS_CERTIFICATE_EXPIRED. Flags without a test of their own, such as an
    // unknown authority, give 5.
    if (flags & G_TLS_CERTIFICATE_REVOKED) return STATUS_CERTIFICATE_REVOKED;
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return STATUS_CERTIFICATE_EXPIRED;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT;
    return STATUS_CERTIFICATE_IS_INVALID;
}

}  // namespace ovela::fw::gtk

#pragma once
// WebKit's load errors as the numbers of the other platform's web error status list, so that
// the offline page shows the same number on every system.
#include <gio/gio.h>

namespace ovela::fw::gtk {

enum WebErrorStatus : int {
    STATUS_UNKNOWN = 0,
    STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    STATUS_CERTIFICATE_EXPIRED = 2,
    STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    STATUS_CERTIFICATE_REVOKED = 4,
    STATUS_CERTIFICATE_IS_INVALID = 5,
    STATUS_SERVER_UNREACHABLE = 6,
    STATUS_TIMEOUT = 7,
    STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    STATUS_CONNECTION_ABORTED = 9,
    STATUS_CONNECTION_RESET = 10,
    STATUS_DISCONNECTED = 11,
    STATUS_CANNOT_CONNECT = 12,
    STATUS_HOST_NAME_NOT_RESOLVED = 13,
    STATUS_OPERATION_CANCELED = 14,
    STATUS_REDIRECT_FAILED = 15,
    STATUS_UNEXPECTED_ERROR = 16,
    STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
    STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// The status of a failed load; a null error is unknown.
int web_error_status(const GError* error);

// The status of a load refused for its server certificate.
int tls_error_status(GTlsCertificateFlags flags);

}  // namespace ovela::fw::gtk

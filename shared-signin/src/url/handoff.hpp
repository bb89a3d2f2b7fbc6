#pragma once
// The one-time hand-off address that signs the web view in with a ticket and sends it on to a
// panel page. Pure functions; none fails.
#include <string>
#include <string_view>

namespace ovela::signin {

// A same-origin path (always beginning with "/") from an address or a path.
std::string next_path(std::string_view address);

// Every UTF-8 byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// origin + "/api/sso/session?ticket=" + percent_encode(ticket) + "&next=" + percent_encode(next)
std::string session_url(std::string_view origin, std::string_view ticket, std::string_view next);

}  // namespace ovela::signin

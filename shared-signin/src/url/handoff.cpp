/*
 * Builds the address that hands a sign-in ticket to the web view. next_path reduces an address to
 * a path on the same origin, and session_url joins origin, ticket and path. session_url encodes
 * both parameters with percent_encode but does not call next_path, so reducing the path is left to
 * its caller.
 */
#include "shared-signin/src/url/handoff.hpp"

#include "base/white_space.hpp"

namespace ovela::signin {

std::string next_path(std::string_view address) {
    std::string_view rest = base::trim_white_space(address);
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
        rest.remove_prefix(scheme_end + 3);
    const auto cut = rest.find_first_of("/?#");
    std::string result;
    if (cut == std::string_view::npos) {
        result = "/";
    } else if (rest[cut] == '/') {
        result = std::string(rest.substr(cut));
    } else {
        result = "/" + std::string(rest.substr(cut));
    }
    // "//host" would leave the origin.
    std::size_t slashes = 0;
    while (slashes + 1 < result.size() && result[slashes] == '/' && result[slashes + 1] == '/')
        ++slashes;
    result.erase(0, slashes);
    return result;
}

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Unsigned, so that byte 0xC3 indexes HEX with 12 and 3 ("%C3") and never with a negative
        // number.
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
        }
    }
    return out;
}

std::string session_url(std::string_view origin, std::string_view ticket, std::string_view next) {
    std::string url(origin);
    url += "/api/sso/session?ticket=";
    url += percent_encode(ticket);
    url += "&next=";
    url += percent_encode(next);
    return url;
}

}  // namespace ovela::signin

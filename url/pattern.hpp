#pragma once
// A URL pattern (WHATWG URL Pattern Standard) for constructor strings made of a scheme, a host
// and optionally a port and a path. Named and regular-expression groups are refused.
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace ovela::url {

struct UrlPattern {
    std::string text;  // the pattern as written
    // Component patterns after compilation: "*" stands for any run of characters, every
    // other character for itself.
    std::string protocol;
    std::string username;
    std::string password;
    std::string hostname;
    std::string port;  // "" = only the scheme's default port
    std::string pathname;
    std::string search;
    std::string hash;
};

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view text);
bool matches(const UrlPattern& pattern, const Url& url);

}  // namespace ovela::url

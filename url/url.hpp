#pragma once
// WHATWG URL Standard: parsing, serialising and the components a page would see.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovela::url {

struct Url {
    std::string scheme;                  // lower case, no ":"
    std::string username;                // percent-encoded as stored
    std::string password;
    std::optional<std::string> host;     // serialised host: domain (ASCII, lower case),
                                         // IPv4 dotted, IPv6 in brackets, or opaque host
    std::optional<std::uint16_t> port;   // absent when default or not given
    bool opaque_path = false;            // true: path holds one opaque segment
    std::vector<std::string> path;       // segments
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"
};

// Parses input (UTF-8; invalid sequences count as U+FFFD) against an optional base.
// The error is a short text saying why the input is no URL.
std::expected<Url, std::string> parse_url(std::string_view input, const Url* base = nullptr);

std::string href(const Url& url);
std::string protocol(const Url& url);   // "https:"
std::string host(const Url& url);       // host and ":port" when a port is set
std::string hostname(const Url& url);   // host alone, "" when none
std::string port(const Url& url);       // "" when none
std::string pathname(const Url& url);
std::string search(const Url& url);     // "?query", "" when the query is empty or absent
std::string hash(const Url& url);       // "#fragment", "" when empty or absent
std::string origin(const Url& url);     // ASCII serialisation, "null" for an opaque origin

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace ovela::url

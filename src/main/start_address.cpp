#include "src/main/start_address.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "framework/url/url.hpp"
#include "src/main/panel_address.hpp"

namespace ovela::shell {
namespace {

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool ascii_lower_equal(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
    }
    return true;
}

}  // namespace

bool begins_with_http(std::string_view address) {
    if (auto parsed = url::parse_url(address)) return parsed->scheme.starts_with("http");
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20)
        address.remove_prefix(1);
    return address.size() >= 4 && ascii_lower_equal(address.substr(0, 4), "http");
}

std::string choose_start_address(std::span<const std::string> args,
                                 std::string_view panel_address) {
    if (args.size() < 2) return std::string(panel_address);
    const std::string& candidate = args[1];
    if (!is_valid_utf8(candidate)) return std::string(panel_address);
    auto wanted = url::parse_url(candidate);
    auto panel = url::parse_url(panel_address);
    if (!wanted || !panel) return std::string(panel_address);
    if (!is_panel_https(*wanted, *panel)) return std::string(panel_address);
    return candidate;
}

}  // namespace ovela::shell

#pragma once
// Small text helpers the component shares internally.
#include <cstddef>
#include <optional>
#include <string_view>

namespace ovela::signin::detail {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view text);

// The UTF-16 length of well-formed UTF-8, or nothing when it is not well-formed.
std::optional<std::size_t> utf16_length(std::string_view text);

// Drops Unicode White_Space characters at both ends (only well-formed UTF-8 sequences count).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace ovela::signin::detail

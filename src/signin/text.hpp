#pragma once
#include <string_view>

namespace ovela::shell {

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Drops Unicode White_Space code points from both ends; a byte that is not part of a
// well-formed sequence counts as text, not space.
std::string_view trim_white_space(std::string_view text);

inline bool trimmed_is_empty(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace ovela::shell

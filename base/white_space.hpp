#pragma once
// Unicode white space, which several texts from outside are trimmed of.
#include <string_view>

namespace ovela::base {

// The Unicode White_Space property (a small set that has stayed the same since Unicode 6.3).
bool is_white_space(char32_t c);

// The text without the White_Space characters at both ends (UTF-8). The bytes of an
// ill-formed sequence count as text, not as space.
std::string_view trim_white_space(std::string_view text);

}  // namespace ovela::base

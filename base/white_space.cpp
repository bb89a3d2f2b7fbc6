#include "base/white_space.hpp"

#include <cstddef>

#include "base/utf8.hpp"

namespace ovela::base {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // One walk: where the first character that is not space begins, where the last one ends.
    std::size_t first = text.size(), end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const auto c = next_scalar(text, pos);
        if (c && is_white_space(*c)) continue;
        if (first == text.size()) first = start;
        end = pos;
    }
    if (first == text.size()) return text.substr(0, 0);
    return text.substr(first, end - first);
}

}  // namespace ovela::base

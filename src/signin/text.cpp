#include "src/signin/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ovela::shell {
namespace {

// ICU's UTF-8 macros index with int32_t; no environment value or page argument comes near it.
bool fits(std::string_view text) { return text.size() <= static_cast<std::size_t>(INT32_MAX); }

}  // namespace

bool valid_utf8(std::string_view text) {
    if (!fits(text)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    if (!fits(text)) return text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t first = length, end = 0;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) continue;
        if (first == length) first = start;
        end = i;
    }
    if (first == length) return text.substr(0, 0);
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

}  // namespace ovela::shell

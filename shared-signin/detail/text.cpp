/*
 * Decodes UTF-8 by hand, one sequence at a time, for validation, UTF-16 counting and trimming. All
 * three rest on decode, whose length 0 marks a malformed sequence: counting then gives nothing,
 * while trimming just stops there.
 */
#include "shared-signin/detail/text.hpp"

#include <cstdint>

namespace ovela::signin::detail {

namespace {

// Decodes one sequence at text[i]; answers its length (0 when malformed) and the code point.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        // The lead byte's low bits start the code point, and min is the smallest value that needs
        // this length. C0 and C1 fall through to the refusal, as they could only begin overlong
        // forms.
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0u) != 0x80u) return 0;
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // E0 80 80 gives 0, below min 0x800; F4 90 80 80 gives 0x110000, past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Length of the white-space character that ends text, or 0.
std::size_t trailing_space(std::string_view text) {
    // A sequence is at most 4 bytes; try each possible start.
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
        char32_t cp = 0;
        const std::size_t start = text.size() - len;
        // The sequence must stop exactly at the end of text: for E3 80 80 the first two tries
        // start on continuation bytes and give 0, the third gives U+3000.
        if (decode(text, start, cp) == len) return is_white_space(cp) ? len : 0;
    }
    return 0;
}

}  // namespace

bool valid_utf8(std::string_view text) { return utf16_length(text).has_value(); }

std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = decode(text, i, cp);
        if (len == 0) return std::nullopt;
        // Code points from 0x10000 up take a surrogate pair.
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t len = decode(text, 0, cp);
        if (len == 0 || !is_white_space(cp)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        const std::size_t len = trailing_space(text);
        if (len == 0) break;
        text.remove_suffix(len);
    }
    return text;
}

}  // namespace ovela::signin::detail

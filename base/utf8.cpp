#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace ovela::base {

std::expected<char32_t, Utf8Error> next_scalar(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::unexpected(Utf8Error::truncated);
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    // How many continuation bytes follow, and the range of the first of them: it rules out
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4). The others are
    // always 80..BF.
    std::size_t trail = 0;
    char32_t value = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2, value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3, value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::unexpected(Utf8Error::ill_formed);  // C0, C1, F5..FF or a lone continuation
    }
    for (std::size_t k = 0; k < trail; ++k) {
        if (pos == text.size()) return std::unexpected(Utf8Error::truncated);
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < low || byte > high) return std::unexpected(Utf8Error::ill_formed);
        value = (value << 6) | (byte & 0x3Fu);
        low = 0x80, high = 0xBF;
        ++pos;
    }
    return value;
}

void append_utf8(std::string& out, char32_t scalar) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = 0xFFFD;
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

bool valid_utf8(std::string_view text) {
    // Long texts are mostly ASCII (a piece of base64, say): those runs are passed over eight
    // bytes at a time.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    for (std::size_t pos = 0; pos < text.size();) {
        while (text.size() - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            if (word & HIGH_BITS) break;
            pos += 8;
        }
        if (pos == text.size()) break;
        if (!next_scalar(text, pos)) return false;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (next_scalar(text, pos))
            out.append(text, start, pos - start);
        else
            out += REPLACEMENT_UTF8;
    }
    return out;
}

}  // namespace ovela::base

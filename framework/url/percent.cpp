/*
 * Percent-escapes and unescapes byte strings and converts between UTF-8 and code points, keeping
 * no state between calls. Encoding asks in_encode_set about each byte, and that test rests on sets
 * that grow by inclusion: query within path within userinfo within component. Decoding replaces
 * malformed UTF-8 with U+FFFD and copies malformed escapes through unchanged, so neither decoder
 * reports an error.
 */
#include "framework/url/percent.hpp"

namespace ovela::url {

namespace {

bool in_query_set(unsigned char b) {
    return b < 0x20 || b > 0x7E || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) {
    return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

// The range from '[' to '^' covers '[', '\', ']' and '^'; the last is already in the path set.
bool in_userinfo_set(unsigned char b) {
    return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
           (b >= '[' && b <= '^') || b == '|';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Of these sets, Component alone holds '%', through the range '$' to '&'. With the others an
// existing "%20" passes through unchanged instead of becoming "%2520", so decoding their output
// need not give back the input.
bool in_encode_set(unsigned char b, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return b < 0x20 || b > 0x7E;
        case EncodeSet::Fragment:
            return b < 0x20 || b > 0x7E || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::Query:
            return in_query_set(b);
        case EncodeSet::SpecialQuery:
            return in_query_set(b) || b == '\'';
        case EncodeSet::Path:
            return in_path_set(b);
        case EncodeSet::Userinfo:
            return in_userinfo_set(b);
        case EncodeSet::Component:
            return in_userinfo_set(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
    }
    // Reached for a value that is no enumerator; every byte is then escaped.
    return true;
}

// With "a b" and Query, the space at index 1 flushes "a", appends "%20" and moves run to 2; the
// append after the loop adds "b". The view must not point into out, whose storage may move as it
// grows.
void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Runs of bytes outside the set are copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (!in_encode_set(b, set)) continue;
        out.append(utf8.data() + run, i - run);
        const char escaped[3] = {'%', digits[b >> 4], digits[b & 0xF]};
        out.append(escaped, 3);
        run = i + 1;
    }
    out.append(utf8.data() + run, utf8.size() - run);
}

std::string percent_encode(std::string_view utf8, EncodeSet set) {
    std::string out;
    percent_encode_append(out, utf8, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the '%', so a trailing "%4" stays literal. In
        // "%%41" the first '%' is copied and the scan resumes at the second, giving "%A". Decoded
        // output is not scanned again: "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::u32string decode_utf8(std::string_view bytes) {
    // Never more code points than bytes: written in place, then cut to length.
    std::u32string out(bytes.size(), U'\0');
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out[written++] = b0;
            ++i;
            continue;
        }
        // The range of the second byte depends on the first (no overlongs, no surrogates,
        // nothing above U+10FFFF); later continuation bytes are always 0x80..0xBF.
        std::size_t need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            out[written++] = U'\uFFFD';
            ++i;
            continue;
        }
        // The lead byte is consumed here, but a byte that fails the range check below is not: E2
        // 82 41 gives one U+FFFD and then 'A'.
        ++i;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k) {
            if (i >= bytes.size()) {
                ok = false;
                break;
            }
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b < lo || b > hi) {
                ok = false;
                break;
            }
            // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++i;
        }
        out[written++] = ok ? cp : U'\uFFFD';
    }
    out.resize(written);
    return out;
}

// Expects a code point that is no surrogate and not above U+10FFFF, as decode_utf8 yields; nothing
// is checked here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append_utf8(out, cp);
    return out;
}

}  // namespace ovela::url

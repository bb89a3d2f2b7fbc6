/*
 * Decides byte by byte what a URL component must write as "%XX", writes it so, and turns escapes
 * back into bytes. Most sets build on one another: path adds to query, userinfo to path, component
 * to userinfo, so a byte added to a smaller set also reaches the larger ones. C0Control and
 * Fragment are spelled out on their own in in_encode_set.
 */
#include "url/percent.hpp"

#include "base/utf8.hpp"

namespace ovela::url {

namespace {

bool in_query_set(unsigned char b) {
    return b < 0x20 || b > 0x7E || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) {
    return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_set(unsigned char b) {
    return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
           (b >= '[' && b <= '^') || b == '|';
}

// Answers -1 for a non-digit, which percent_decode tests before it does arithmetic with the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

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
        // The range '$' to '&' takes in '%', so this is the one set that escapes a percent sign:
        // "%41" becomes "%2541" here and passes through the other sets unchanged.
        case EncodeSet::Component:
            return in_userinfo_set(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
    }
    // Reached only with a value outside the enumerators; then all bytes are escaped.
    return true;
}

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
    // The tail after the last escaped byte; if nothing was escaped, run is still 0 and the whole
    // text is copied.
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
        // The length test keeps both digit reads inside the text, so a cut-off "a%4" stays as it
        // is.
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
    std::u32string out;
    out.reserve(bytes.size());
    // The loop has no increment of its own: next_scalar moves pos past what it read.
    for (std::size_t pos = 0; pos < bytes.size();)
        out += base::next_scalar(bytes, pos).value_or(U'\uFFFD');
    return out;
}

}  // namespace ovela::url

#pragma once
// The one UTF-8 decoder and encoder.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace ovela::base {

enum class Utf8Error {
    ill_formed,  // a byte that cannot stand there
    truncated,   // the text ends inside a sequence that was right so far
};

// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Decodes the scalar value that starts at text[pos] and moves pos past it (pos < text.size()).
// An ill-formed sequence gives an error and moves pos past its maximal subpart: the longest
// start of a well-formed sequence found there, at least one byte. A walk that puts one U+FFFD
// for each error thus makes the substitution the Unicode standard recommends, which is also
// that of the WHATWG decoder and of ICU's U8_NEXT.
std::expected<char32_t, Utf8Error> next_scalar(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value; anything else (a surrogate, a value above
// U+10FFFF) is written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, nothing cut off.
bool valid_utf8(std::string_view text);

// The text with each ill-formed sequence (each maximal subpart) replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace ovela::base

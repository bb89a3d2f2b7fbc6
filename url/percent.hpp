#pragma once
// Percent-encode sets, percent-encoding and -decoding, and the code points the parser steps
// through.
#include <string>
#include <string_view>

namespace ovela::url {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };

// Every set holds all bytes above 0x7E, so encoding a code point's UTF-8 bytes one by one is
// the same as encoding the code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the UTF-8 text, each byte of the set written as "%XX".
void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet set);
std::string percent_encode(std::string_view utf8, EncodeSet set);

// "%XX" with two hex digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// The code points of UTF-8 text, for the parser to step through; every maximal ill-formed
// subsequence counts as one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

}  // namespace ovela::url

#pragma once
// Lenient base64 for the installer hand-over: the standard alphabet, blanks skipped, "=" ends
// the text, and no length or padding is required.
#include <expected>
#include <string>
#include <string_view>

namespace ovela::shell {

// The decoded bytes, or "bad base64" for any byte before the first "=" that is neither of the
// alphabet nor tab, line feed, carriage return or blank. Bits left over at the end (fewer
// than 8) are dropped.
std::expected<std::string, std::string> decode_base64(std::string_view data);

}  // namespace ovela::shell

#pragma once
// Reading JSON text that pages send, fast: page calls can carry megabytes (installer pieces),
// and the general reader spends most of a call's time on them.
#include <cstddef>
#include <optional>
#include <string_view>

#include "framework/json.hpp"

namespace ovela::fw {

// The deepest nesting of arrays and objects a text may have, the outermost counting as 1.
// Deeper texts are refused on every path, so no reader or copy of a value ever recurses
// further.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// The value of a complete JSON text (RFC 8259) nested no deeper than MAX_JSON_DEPTH, or
// nothing. Gives the same values as Json::parse for every such text.
std::optional<Json> parse_json(std::string_view text);

}  // namespace ovela::fw

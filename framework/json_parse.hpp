#pragma once
// Reading JSON text that pages send, fast: page calls can carry megabytes (installer pieces),
// and the general reader spends most of a call's time on them.
#include <optional>
#include <string_view>

#include "framework/json.hpp"

namespace ovela::fw {

// The value of a complete JSON text (RFC 8259), or nothing when text is not one. Gives the
// same values as Json::parse for every text.
std::optional<Json> parse_json(std::string_view text);

}  // namespace ovela::fw

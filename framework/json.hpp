#pragma once
#include <nlohmann/json.hpp>

namespace ovela::fw {
// Key order is part of several formats (event payloads, stored records): keep insertion order.
using Json = nlohmann::ordered_json;
}  // namespace ovela::fw

#pragma once
// Scripts of the layer, carried in the program (see page_api.js).
#include <string_view>

namespace ovela::fw::gtk {
extern const std::string_view PAGE_API_SCRIPT;
}  // namespace ovela::fw::gtk

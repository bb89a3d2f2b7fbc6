#pragma once
// Scripts of the layer, carried in the program (see page_api.js, page_channel.js).
#include <string_view>

namespace ovela::fw::gtk {
extern const std::string_view PAGE_API_SCRIPT;
extern const std::string_view PAGE_CHANNEL_SCRIPT;
}  // namespace ovela::fw::gtk

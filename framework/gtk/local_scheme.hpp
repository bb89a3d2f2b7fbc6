#pragma once
// The locally served pages: the layer's own URI scheme, answered from the built-in assets.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace ovela::fw::gtk {

// The content type a served page goes out with, from its name's extension.
std::string content_type_for(std::string_view path);

// Registers the scheme on context; assets must outlive it.
void register_local_scheme(WebKitWebContext* context, const config::AssetMap& assets);

}  // namespace ovela::fw::gtk

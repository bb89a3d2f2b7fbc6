#pragma once
// The addresses of the pages the layer serves from its own assets. A page under the local
// origin counts as a local page for the command gate.
#include <string>
#include <string_view>

namespace ovela::fw {

inline constexpr const char* LOCAL_SCHEME = "ovela-app";
inline constexpr const char* LOCAL_ORIGIN = "ovela-app://localhost";

// "ovela-app://localhost/" + path without its leading "/".
std::string local_page_address(const std::string& path);
bool is_local_page_address(std::string_view address);

}  // namespace ovela::fw

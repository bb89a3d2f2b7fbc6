#pragma once
// Addresses on the panel: https on the host of the panel address.
#include <optional>

#include "framework/url/url.hpp"

namespace ovela::shell {

// True when address has the scheme https and the host of panel, compared as the parser writes
// hosts (the port is not compared). False when either of them has no host.
bool is_panel_https(const url::Url& address, const url::Url& panel);

// The built-in panel address, parsed once (it is a constant of the build); nothing when it
// does not parse.
const std::optional<url::Url>& parsed_panel_address();

}  // namespace ovela::shell

#pragma once
#include "framework/command.hpp"

namespace ovela::shell {

// True when the caller is the web view labelled "main" and the page it showed when the call
// arrived is https on the panel host (any port).
bool is_own_page(const fw::Caller& caller);

}  // namespace ovela::shell

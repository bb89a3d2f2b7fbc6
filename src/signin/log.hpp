#pragma once
// The shared sign-in's diagnostic lines on standard error.
#include <string_view>

namespace ovela::shell {

// "[ovela-signin] " + message + line feed on standard error, dropped when there is none.
void signin_log(std::string_view message);

}  // namespace ovela::shell

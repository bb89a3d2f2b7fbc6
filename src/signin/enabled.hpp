#pragma once

namespace ovela::shell {

// The switch of the shared sign-in, read afresh at every call: off only when
// OVELA_SHARED_SIGNIN is valid UTF-8 and is "0" once white space is trimmed from both ends.
bool shared_signin_enabled();

// The same rule for a given value (absent: the variable is not set).
bool shared_signin_enabled_by(const char* value);

}  // namespace ovela::shell

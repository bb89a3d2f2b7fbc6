#pragma once
#include "framework/command.hpp"

namespace ovela::shell {

// The shell's command handler: runs a synchronous command in place and answers it, or starts an
// asynchronous one on the run time. False, with the request untouched, for a name that is not
// the shell's.
bool dispatch_command(fw::Request& request);

}  // namespace ovela::shell

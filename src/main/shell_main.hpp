#pragma once

namespace ovela::shell {

// The program's entry: answers a command-line sign-in mode, or starts the windowed shell and
// runs its event loop. Never returns: every path ends the process.
[[noreturn]] void shell_main(int argc, char** argv);

}  // namespace ovela::shell

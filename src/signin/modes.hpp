#pragma once
// The two command-line sign-in modes, which answer without a window.
#include <optional>
#include <string>
#include <vector>

namespace ovela::shell {

enum class SigninMode { State, SignOut };

// Given every argument, the program path included: "--ovela-signin-state" anywhere (as a whole
// argument) wins, else "--ovela-signout" anywhere, else no mode.
std::optional<SigninMode> select_signin_mode(const std::vector<std::string>& args);

// Prints "shared sign-in: signed in" or "... signed out" on standard output; status 0.
int run_state_mode();

// Signs out of the shared sign-in: a line on standard output and status 0, or the failure line
// on standard error and status 2.
int run_signout_mode();

// Runs the mode the arguments ask for and answers its exit status; nothing when none is asked.
std::optional<int> run_signin_mode_if_requested(const std::vector<std::string>& args);

}  // namespace ovela::shell

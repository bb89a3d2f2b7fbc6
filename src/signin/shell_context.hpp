#pragma once
// The shell's SigninContext: the component's context on the platform's app origin, trusting
// the build's extra CA file besides the system store (set only in the test variant).
#include <filesystem>

#include "shared-signin/context.hpp"
#include "shared-signin/signin_dir.hpp"

namespace ovela::shell {

signin::SigninContext shell_signin_context(signin::SigninDir dir);

}  // namespace ovela::shell

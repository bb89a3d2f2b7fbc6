#pragma once
// What one sign-in operation builds for itself and drops when done.
#include <chrono>
#include <filesystem>

#include "shared-signin/device_lock.hpp"
#include "shared-signin/signin_dir.hpp"
#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/vault.hpp"

namespace ovela::signin {

struct SigninContext {
    VaultIdentity vault;
    SigninDir dir;
    HttpClient client;
    std::chrono::nanoseconds lock_wait = LOCK_WAIT;
};

// vault_identity(), the given directory, signin_http_client(settings) and the 3 s wait.
SigninContext make_signin_context(SigninDir dir, ClientSettings settings);

}  // namespace ovela::signin

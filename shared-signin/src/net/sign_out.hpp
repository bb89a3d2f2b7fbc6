#pragma once
// Ends the shared sign-in for every shell on the machine: logout request, vault entry removed,
// new sign-out stamp, all under the device lock.
#include <expected>

#include "shared-signin/context.hpp"
#include "shared-signin/signin_error.hpp"

namespace ovela::signin {

struct SignOutResult {
    bool had_record = false;  // a valid shared record was found and removed
};

// Only SigninError::Busy and SigninError::NoVault come from here. Blocking: up to lock_wait for
// the lock and the client's time-outs for the logout request. Does not touch
// seen_signed_out_at.
std::expected<SignOutResult, SigninError> sign_out(SigninContext& context);

}  // namespace ovela::signin

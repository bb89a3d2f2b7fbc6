#include "shared-signin/src/net/sign_out.hpp"

#include <algorithm>
#include <cstdint>

#include "shared-signin/detail/dir_check.hpp"
#include "shared-signin/signin_dir.hpp"
#include "shared-signin/src/net/requests.hpp"

namespace ovela::signin {

namespace {

// The old stamp plus one, wrapping like two's complement, so a stamp at the top of the range
// lets the clock win again.
std::int64_t next_stamp(std::int64_t previous) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(previous) + 1u);
}

}  // namespace

std::expected<SignOutResult, SigninError> sign_out(SigninContext& context) {
    auto lock = acquire_device_lock(context.dir, context.lock_wait);
    if (!lock) return std::unexpected(SigninError{SigninError::Busy, {}});

    auto record = read_shared_record(context.vault);
    if (!record) return std::unexpected(SigninError{SigninError::NoVault, {}});
    const bool had_record = record->has_value();
    if (had_record) logout_everywhere(context.client, (*record)->refresh_token);

    if (!clear_vault(context.vault)) return std::unexpected(SigninError{SigninError::NoVault, {}});

    (void)detail::make_signin_dir(context.dir);
    const std::int64_t stamp = std::max(now_ms(), next_stamp(read_signed_out_at(context.dir)));
    (void)write_signed_out_at(context.dir, stamp);

    release_device_lock(*lock);
    return SignOutResult{had_record};
}

}  // namespace ovela::signin

#include "src/signin/start.hpp"

#include <utility>

#include "config/settings.hpp"
#include "shared-signin/device_lock.hpp"
#include "shared-signin/record.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "shared-signin/signin_dir.hpp"
#include "shared-signin/src/net/requests.hpp"
#include "shared-signin/src/url/handoff.hpp"
#include "shared-signin/vault.hpp"
#include "src/signin/log.hpp"
#include "src/signin/shell_context.hpp"

namespace ovela::shell {
namespace {

using Result = std::expected<std::string, StartOutcome>;

Result fail(StartOutcome outcome) { return std::unexpected(outcome); }

// Steps from the lock to the ticket; the lock is released when this returns.
Result handoff_under_lock(signin::SigninContext& context, const std::string& start_address) {
    auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
    if (!lock) return fail(StartOutcome::Busy);

    auto stored = signin::read_shared_record(context.vault);
    if (!stored) return fail(StartOutcome::NoVault);
    if (!stored->has_value()) return fail(StartOutcome::NoRecord);
    const signin::SharedRecord& record = **stored;

    auto refreshed = signin::refresh_tokens(context.client, record.refresh_token);
    if (!refreshed) {
        if (refreshed.error() != signin::NetError::Rejected) return fail(StartOutcome::Offline);
        (void)signin::clear_vault(context.vault);
        return fail(StartOutcome::Refused);
    }

    auto rotated = signin::new_shared_record(record.user_id, refreshed->refresh_token);
    if (!rotated) return fail(StartOutcome::NoVault);
    if (!signin::write_vault(context.vault, signin::shared_record_to_json(*rotated)))
        return fail(StartOutcome::NoVault);

    auto ticket = signin::mint_ticket(context.client, refreshed->token);
    if (!ticket) {
        if (ticket.error() != signin::NetError::Rejected) return fail(StartOutcome::Offline);
        (void)signin::clear_vault(context.vault);
        return fail(StartOutcome::Refused);
    }
    return signin::session_url(config::app_origin(), *ticket, signin::next_path(start_address));
}

}  // namespace

std::string_view start_outcome_word(StartOutcome outcome) {
    switch (outcome) {
        case StartOutcome::NoRecord:
            return "no-record";
        case StartOutcome::Refused:
            return "refused";
        case StartOutcome::Offline:
            return "offline";
        case StartOutcome::Busy:
            return "busy";
        case StartOutcome::NoVault:
            return "no-vault";
    }
    return "no-vault";
}

Result shared_session_handoff(const std::string& start_address) {
    auto context = shell_signin_context(signin::signin_dir());
    // Whatever happens next, the stamp found now is not a sign-out for the watchers to act on.
    signin::exchange_seen_signed_out_at(signin::read_signed_out_at(context.dir));

    Result result = handoff_under_lock(context, start_address);
    if (result)
        signin_log("start: shared session \u2192 ticket hand-off");
    else
        signin_log("start: own sign-in (" + std::string(start_outcome_word(result.error())) + ")");
    return result;
}

std::string start_shared_session(const std::string& start_address) {
    auto handoff = shared_session_handoff(start_address);
    return handoff ? std::move(*handoff) : start_address;
}

}  // namespace ovela::shell

/*
 * Turns an access token or a ticket into a stored shared record, or removes that record.
 * mint_worker first trades its token for a ticket and then joins the path of adopt_worker: redeem,
 * build the record, write the vault. A step that fails ends that path with a SigninError, so the
 * vault is written only after the steps before it succeeded. Each worker sets its outcome inside
 * an inner scope and logs after it, once the context is gone.
 */
#include "src/signin/workers.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "shared-signin/device_lock.hpp"
#include "shared-signin/record.hpp"
#include "shared-signin/src/net/requests.hpp"
#include "shared-signin/src/net/sign_out.hpp"
#include "shared-signin/vault.hpp"
#include "src/signin/log.hpp"
#include "src/signin/shell_context.hpp"
#include "src/signin/text.hpp"

namespace ovela::shell {
namespace {

using signin::SigninError;
using Outcome = std::expected<bool, SigninError>;

SigninError other(std::string word) { return SigninError{SigninError::Other, std::move(word)}; }

// The part mint and adopt share once a ticket is at hand: redeem it, make the record, store it.
Outcome redeem_and_store(signin::SigninContext& context, std::string_view ticket) {
    auto session = signin::redeem_ticket(context.client, ticket);
    if (!session) return std::unexpected(signin::signin_error_from(session.error()));
    auto record = signin::new_shared_record(session->user_id, session->refresh_token);
    // A record that cannot be built and a write that fails both answer NoVault, so a caller cannot
    // tell the two apart.
    if (!record) return std::unexpected(SigninError{SigninError::NoVault, {}});
    if (!signin::write_vault(context.vault, signin::shared_record_to_json(*record)))
        return std::unexpected(SigninError{SigninError::NoVault, {}});
    return true;
}

void log_outcome(std::string_view prefix, const Outcome& outcome) {
    // Only the presence of a value is tested, not the bool itself. That suits mint and adopt,
    // whose successes are all true; forget_worker can succeed with false and words its own lines.
    std::string message(prefix);
    message += outcome ? std::string("shared record written") : outcome.error().word();
    signin_log(message);
}

}  // namespace

Outcome mint_worker(signin::SigninDir dir, std::string access) {
    Outcome outcome = false;
    {
        auto context = shell_signin_context(std::move(dir));
        // A blank token is turned away before the lock is tried, so bad input never waits for it.
        if (trimmed_is_empty(access)) {
            outcome = std::unexpected(other("bad-token"));
        } else if (auto lock = signin::acquire_device_lock(context.dir, context.lock_wait); !lock) {
            outcome = std::unexpected(SigninError{SigninError::Busy, {}});
        } else {
            // The lock declared in the condition above lives to the end of the whole if chain, so
            // minting, redeeming and writing happen under one hold.
            auto ticket = signin::mint_ticket(context.client, access);
            outcome = ticket ? redeem_and_store(context, *ticket)
                             : Outcome(std::unexpected(signin::signin_error_from(ticket.error())));
        }  // the lock is released here, before the log line
    }
    log_outcome("mint: ", outcome);
    return outcome;
}

Outcome adopt_worker(signin::SigninDir dir, std::string ticket) {
    Outcome outcome = false;
    {
        auto context = shell_signin_context(std::move(dir));
        if (trimmed_is_empty(ticket)) {
            outcome = std::unexpected(other("bad-ticket"));
        } else if (auto lock = signin::acquire_device_lock(context.dir, context.lock_wait); !lock) {
            outcome = std::unexpected(SigninError{SigninError::Busy, {}});
        } else {
            outcome = redeem_and_store(context, ticket);
        }
    }
    log_outcome("adopt: ", outcome);
    return outcome;
}

Outcome forget_worker(signin::SigninDir dir) {
    Outcome outcome = false;
    {
        auto context = shell_signin_context(std::move(dir));
        auto result = signin::sign_out(context);
        // Finding no record is a success holding false, not an error.
        if (result)
            outcome = result->had_record;
        else
            outcome = std::unexpected(result.error());
    }
    if (!outcome)
        signin_log("forget: " + outcome.error().word());
    else
        signin_log(*outcome ? "forget: record removed" : "forget: no record");
    return outcome;
}

}  // namespace ovela::shell

#pragma once
// The page's five commands over the shared sign-in.
#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "framework/command.hpp"

namespace ovela::shell {

// {"signed_in":bool}: whether the vault holds a shared record (no lock, no network; main
// thread). "no" for a caller that is not the own page.
fw::CommandResult ovela_signin_state(const fw::Request& request);

// `access`: the page's access token, stored as the shared sign-in. true, false (switch off),
// "no" or the failure's word; "worker" when the blocking task did not finish.
asio::awaitable<fw::CommandResult> ovela_signin_mint(fw::Request request);

// `ticket`: a sign-in handed over by another application. Answers as ovela_signin_mint.
asio::awaitable<fw::CommandResult> ovela_signin_share(fw::Request request);

// Signs every shell out; any window may ask. had_record, false (switch off), "busy",
// "no-vault" or "worker".
asio::awaitable<fw::CommandResult> ovela_signin_forget(fw::Request request);

// As ovela_signin_forget, then clears the calling window's browsing data and loads the panel
// address there, without this process's own watchers taking it for a sign-out elsewhere.
asio::awaitable<fw::CommandResult> ovela_signin_forget_here(fw::Request request);

// had_record (false at once when the switch is off), or "busy", "no-vault", "worker".
asio::awaitable<std::expected<bool, std::string>> forget_shared_record(fw::App& app);

}  // namespace ovela::shell

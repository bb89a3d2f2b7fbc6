#pragma once
// The blocking bodies of the sign-in commands. Each makes its own context, does its work under
// the device lock, writes one log line and answers; they run only on the blocking pool.
#include <expected>
#include <filesystem>
#include <string>

#include "shared-signin/signin_dir.hpp"
#include "shared-signin/signin_error.hpp"

namespace ovela::shell {

// Stores the page's own sign-in (its access token) as the shared record: ticket, client
// session, record, vault. true, or the failure.
std::expected<bool, signin::SigninError> mint_worker(signin::SigninDir dir, std::string access);

// Stores a sign-in handed over by another application as a ticket: client session, record,
// vault. true, or the failure.
std::expected<bool, signin::SigninError> adopt_worker(signin::SigninDir dir, std::string ticket);

// Signs every shell out: had_record, or Busy / NoVault.
std::expected<bool, signin::SigninError> forget_worker(signin::SigninDir dir);

}  // namespace ovela::shell

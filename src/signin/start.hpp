#pragma once
// The start-up hand-off: turns the shared record into a signed-in start of the panel.
#include <expected>
#include <string>
#include <string_view>

namespace ovela::shell {

// Why the start fell back to the panel's own sign-in.
enum class StartOutcome { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault"
std::string_view start_outcome_word(StartOutcome outcome);

// Refreshes the stored record under the device lock, stores the rotated one and gets a
// one-time ticket: the hand-off address, or why not. Notes the sign-out stamp found as seen
// and writes one log line either way. Blocks (up to about 35 s).
std::expected<std::string, StartOutcome> shared_session_handoff(const std::string& start_address);

// The main window's load address: the hand-off address, or start_address on any failure.
std::string start_shared_session(const std::string& start_address);

}  // namespace ovela::shell

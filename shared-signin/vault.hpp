#pragma once
// The credential vault: one entry of the system's credential store, the same entry for every
// desktop shell of the platform. Every failure is carried as the store's own text; no caller
// shows or logs it, each turns the fact of failure into its own word.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/record.hpp"

namespace ovela::signin {

struct VaultIdentity {
    std::string vault_service;  // "ir.ovela.desktop.signin"
    std::string vault_user;     // "shared"
};

VaultIdentity vault_identity();

// The largest stored text, in UTF-16 code units, that the most limited store (2560 blob bytes)
// can hold; enforced everywhere so what one system writes every system can hold.
inline constexpr std::size_t VAULT_TEXT_LIMIT_UNITS = 1280;

// One opened store entry. The seam for each system's credential store: this build has the
// Secret Service one.
class VaultEntry {
  public:
    virtual ~VaultEntry() = default;
    // Creates or replaces the stored text whole.
    virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
    // The stored text, or nothing when no entry exists. A stored value that is not UTF-8 text
    // is an error, not "no entry".
    virtual std::expected<std::optional<std::string>, std::string> get_text() = 0;
    // Deleting an entry that does not exist succeeds.
    virtual std::expected<void, std::string> remove() = 0;
};

std::expected<std::unique_ptr<VaultEntry>, std::string> open_vault_entry(
    const VaultIdentity& identity);

// Refuses a text over VAULT_TEXT_LIMIT_UNITS (or one that is not UTF-8) before any store call.
std::expected<void, std::string> write_vault(const VaultIdentity& identity, std::string_view text);

// A record; nothing when there is no entry or its text is not a valid record; or the store's
// error text.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(
    const VaultIdentity& identity);

// Success also when there was no entry.
std::expected<void, std::string> clear_vault(const VaultIdentity& identity);

}  // namespace ovela::signin

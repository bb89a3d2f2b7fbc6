/*
 * Moves shared records between callers and the one entry of the credential store. Each operation
 * opens the entry anew through open_vault_entry and passes a failure on as text. Writing checks
 * encoding and length first, so a refused text never reaches the store.
 */
#include "shared-signin/vault.hpp"

#include "base/utf8.hpp"

namespace ovela::signin {

namespace {

// The store counts UTF-16 code units; nothing when the text is not well-formed UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto scalar = base::next_scalar(text, pos);
        if (!scalar) return std::nullopt;
        // Scalars from U+10000 up take a surrogate pair: "a" followed by U+1F600 counts 1 + 2 = 3
        // units, though it is 5 bytes of UTF-8.
        units += *scalar >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace

VaultIdentity vault_identity() { return {"ir.ovela.desktop.signin", "shared"}; }

std::expected<void, std::string> write_vault(const VaultIdentity& identity, std::string_view text) {
    const auto units = utf16_length(text);
    if (!units) return std::unexpected(std::string("the text to store is not UTF-8"));
    if (*units > VAULT_TEXT_LIMIT_UNITS)
        return std::unexpected(std::string("the text to store exceeds the store's size limit"));
    auto entry = open_vault_entry(identity);
    if (!entry) return std::unexpected(entry.error());
    return (*entry)->set_text(text);
}

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(
    const VaultIdentity& identity) {
    auto entry = open_vault_entry(identity);
    if (!entry) return std::unexpected(entry.error());
    auto text = (*entry)->get_text();
    if (!text) return std::unexpected(text.error());
    // The outer expected carries a store failure, the inner optional a missing entry; only the
    // first is an error to the caller.
    if (!*text) return std::optional<SharedRecord>();
    return parse_shared_record(**text);
}

std::expected<void, std::string> clear_vault(const VaultIdentity& identity) {
    auto entry = open_vault_entry(identity);
    if (!entry) return std::unexpected(entry.error());
    return (*entry)->remove();
}

}  // namespace ovela::signin

#include "shared-signin/vault.hpp"

#include "shared-signin/detail/text.hpp"

namespace ovela::signin {

VaultIdentity vault_identity() { return {"ir.ovela.desktop.signin", "shared"}; }

std::expected<void, std::string> write_vault(const VaultIdentity& identity, std::string_view text) {
    const auto units = detail::utf16_length(text);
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
    if (!*text) return std::optional<SharedRecord>();
    return parse_shared_record(**text);
}

std::expected<void, std::string> clear_vault(const VaultIdentity& identity) {
    auto entry = open_vault_entry(identity);
    if (!entry) return std::unexpected(entry.error());
    return (*entry)->remove();
}

}  // namespace ovela::signin

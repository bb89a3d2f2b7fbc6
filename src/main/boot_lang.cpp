/*
 * Finds the language chosen in the installer and maps it to a short code. read_boot_lang queries
 * one registry key per candidate through the given runner, takes the number at the end of the
 * output and maps it. An empty result means that no candidate gave a number, or that the number's
 * language has no code here.
 */
#include "src/main/boot_lang.hpp"

#include <limits>

#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace ovela::shell {

std::vector<std::string> boot_lang_candidates(const BootLangIdentity& identity) {
    std::vector<std::string> candidates;
    if (identity.publisher) candidates.push_back(*identity.publisher);
    // "ir.ovela.desktop" adds "ovela"; an identifier without a dot adds nothing. Duplicates are
    // kept.
    if (const auto first_dot = identity.identifier.find('.'); first_dot != std::string::npos) {
        const auto start = first_dot + 1;
        const auto next_dot = identity.identifier.find('.', start);
        candidates.push_back(identity.identifier.substr(
            start, next_dot == std::string::npos ? std::string::npos : next_dot - start));
    }
    return candidates;
}

std::optional<std::uint32_t> installer_language_id(std::string_view output) {
    // Find the last token, white space being Unicode white space; invalid UTF-8 stands for
    // U+FFFD, which is no white space and no digit, so it simply spoils the token it is in.
    constexpr std::size_t none = std::string_view::npos;
    std::size_t token_start = none, token_end = none;
    bool in_token = false;
    for (std::size_t pos = 0; pos < output.size();) {
        // next_scalar moves pos on, so at keeps where this character began: a token starts at its
        // first character's at and ends at the at of the blank after it.
        const std::size_t at = pos;
        const auto c = base::next_scalar(output, pos);
        const bool blank = c && base::is_white_space(*c);
        if (!blank && !in_token) {
            token_start = at;
            in_token = true;
        } else if (blank && in_token) {
            token_end = at;
            in_token = false;
        }
        if (in_token) token_end = pos;
    }
    if (token_start == none) return std::nullopt;
    std::string_view token = output.substr(token_start, token_end - token_start);
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        // Tested after every digit, so value stays below 2^32 before the next multiplication and
        // the 64-bit arithmetic cannot overflow.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string boot_lang_for(std::uint32_t language_id) {
    // The low ten bits of a Windows language id are the primary language, the rest the regional
    // variant: 1065 gives 41 and 1033 gives 9.
    switch (language_id & 0x3FF) {
        case 41:
            return "fa";
        case 9:
            return "en";
        case 1:
            return "ar";
        default:
            return "";
    }
}

std::string read_boot_lang(const BootLangIdentity& identity, const OutputRunner& run) {
    const std::string product = identity.product_name.value_or("");
    for (const auto& candidate : boot_lang_candidates(identity)) {
        const std::string key = "HKCU\\Software\\" + candidate + "\\" + product;
        auto output = run({"reg", "query", key, "/v", "Installer Language"});
        if (!output) continue;
        auto id = installer_language_id(*output);
        if (!id) continue;
        // The first number found settles it, even if its language maps to ""; later candidates are
        // tried only when a query or its parsing fails.
        return boot_lang_for(*id);
    }
    return "";
}

}  // namespace ovela::shell

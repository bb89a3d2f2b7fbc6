#include "src/main/boot_lang.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace ovela::shell {

std::vector<std::string> boot_lang_candidates(const BootLangIdentity& identity) {
    std::vector<std::string> candidates;
    if (identity.publisher) candidates.push_back(*identity.publisher);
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
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(output.data());
    const auto length = static_cast<std::int32_t>(output.size());
    std::int32_t i = 0;
    std::int32_t token_start = -1, token_end = -1;
    bool in_token = false;
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool blank = c >= 0 && u_isUWhiteSpace(c);
        if (!blank && !in_token) {
            token_start = at;
            in_token = true;
        } else if (blank && in_token) {
            token_end = at;
            in_token = false;
        }
        if (in_token) token_end = i;
    }
    if (token_start < 0) return std::nullopt;
    std::string_view token = output.substr(static_cast<std::size_t>(token_start),
                                           static_cast<std::size_t>(token_end - token_start));
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string boot_lang_for(std::uint32_t language_id) {
    switch (language_id & 0x3FF) {
        case 41: return "fa";
        case 9: return "en";
        case 1: return "ar";
        default: return "";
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
        return boot_lang_for(*id);
    }
    return "";
}

}  // namespace ovela::shell

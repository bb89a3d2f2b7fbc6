#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovela::shell {

struct BootLangIdentity {
    std::optional<std::string> publisher;
    std::string identifier;
    std::optional<std::string> product_name;
};

// Runs a program with arguments and answers its standard output, or nothing when it could not
// be started or awaited.
using OutputRunner = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

// Registry key segments to try, in order: the publisher, then the identifier's second
// "."-separated segment.
std::vector<std::string> boot_lang_candidates(const BootLangIdentity& identity);

// The last white-space separated token of output read as an unsigned 32-bit decimal number
// ("+" allowed in front); nothing when there is no token or it is no such number.
std::optional<std::uint32_t> installer_language_id(std::string_view output);

// "fa", "en", "ar" or "" for a Windows language id.
std::string boot_lang_for(std::uint32_t language_id);

// The installer's language choice, read with `reg query KEY /v "Installer Language"`.
std::string read_boot_lang(const BootLangIdentity& identity, const OutputRunner& run);

}  // namespace ovela::shell

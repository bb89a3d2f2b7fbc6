#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ovela::shell {

// A Windows-style language id (primary language in the low 10 bits, sublanguage above) for a
// POSIX locale name such as "fa_IR.UTF-8". Unknown languages, "C" and "POSIX" give English.
std::uint16_t language_id_for_locale(std::string_view locale);

// The user's interface language from LC_ALL, LC_MESSAGES and LANG, the first one set.
std::uint16_t user_ui_language();

// "تومیوا" when the primary language of the user's interface language is Persian (41), else
// "Tomiva".
std::string app_display_name();
std::string display_name_for(std::uint16_t language_id);

}  // namespace ovela::shell

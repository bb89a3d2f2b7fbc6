#include "src/main/display_name.hpp"

#include <array>
#include <cstdlib>
#include <utility>

namespace ovela::shell {
namespace {

constexpr std::uint16_t ENGLISH_US = 0x0409;
constexpr std::uint16_t PRIMARY_PERSIAN = 0x29;

struct Language {
    std::string_view code;
    std::uint16_t primary;
};

// The languages whose primary ids matter to the shell or are common enough to be told apart;
// anything else is simply "not Persian".
constexpr std::array<Language, 14> LANGUAGES{{
    {"fa", PRIMARY_PERSIAN}, {"prs", 0x8C}, {"en", 0x09}, {"ar", 0x01}, {"de", 0x07},
    {"fr", 0x0C},          {"es", 0x0A},  {"ru", 0x19}, {"tr", 0x1F}, {"ur", 0x20},
    {"ps", 0x63},          {"ku", 0x92},  {"az", 0x2C}, {"it", 0x10},
}};

}  // namespace

std::uint16_t language_id_for_locale(std::string_view locale) {
    const auto end = locale.find_first_of("_.@-");
    const std::string_view code = locale.substr(0, end);
    const std::string_view rest = end == std::string_view::npos ? "" : locale.substr(end + 1);
    for (const auto& language : LANGUAGES) {
        if (language.code != code) continue;
        // Sublanguage 1 is the language's main territory; the shell only needs the primary id
        // to be right, so every other territory is one more sublanguage of the same language.
        const bool main_territory = rest.empty() || rest.starts_with("IR") ||
                                    rest.starts_with("US") || rest.starts_with("SA");
        const std::uint16_t sublanguage = main_territory ? 1 : 2;
        return static_cast<std::uint16_t>((sublanguage << 10) | language.primary);
    }
    return ENGLISH_US;
}

std::uint16_t user_ui_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return language_id_for_locale(value);
    }
    return ENGLISH_US;
}

std::string display_name_for(std::uint16_t language_id) {
    return (language_id & 0x3FF) == PRIMARY_PERSIAN ? "تومیوا" : "Tomiva";
}

std::string app_display_name() { return display_name_for(user_ui_language()); }

}  // namespace ovela::shell

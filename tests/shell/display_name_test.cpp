/*
 * Checks how the display name is picked: a locale string becomes a numeric language id, and that
 * id selects the Persian or the Latin spelling. The first two tests drive these steps directly;
 * the last sets the process's locale variables and reads the finished name.
 */
#include <gtest/gtest.h>

#include "src/main/display_name.hpp"

namespace ovela::shell {
namespace {

TEST(DisplayName, PersianOfAnyTerritoryGetsThePersianName) {
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {
        {"fa_IR.UTF-8", "تومیوا"}, {"fa_AF", "تومیوا"}, {"fa", "تومیوا"},
        {"prs_AF.UTF-8", "Tomiva"},  // Dari is a language of its own
        {"en_US.UTF-8", "Tomiva"}, {"ar_SA", "Tomiva"}, {"ar", "Tomiva"},
        {"C", "Tomiva"}, {"POSIX", "Tomiva"}, {"fake", "Tomiva"},
    };
    for (const auto& c : cases) {
        // "fake" starts with the letters of "fa", so matching a mere prefix of the locale would
        // give the wrong name here.
        EXPECT_EQ(display_name_for(language_id_for_locale(c.locale)), c.name) << c.locale;
    }
}

TEST(DisplayName, LanguageIdsKeepThePrimaryLanguageInTheLowBits) {
    EXPECT_EQ(language_id_for_locale("fa_IR.UTF-8"), 0x0429);
    EXPECT_EQ(language_id_for_locale("en_US"), 0x0409);
    EXPECT_EQ(language_id_for_locale("ar_SA"), 0x0401);
    // The mask keeps the low ten bits: 0x0429 & 0x3FF is 0x29, or 41. Only these must agree
    // between territories.
    EXPECT_EQ(language_id_for_locale("fa_AF") & 0x3FF, 41);
}

TEST(DisplayName, ReadsTheFirstLocaleVariableThatIsSet) {
    // An empty LC_ALL counts as unset, so LC_MESSAGES decides before LANG is looked at.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "fa_IR.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(app_display_name(), "تومیوا");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(app_display_name(), "Tomiva");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "fa_IR", 1);
    EXPECT_EQ(app_display_name(), "تومیوا");
}

}  // namespace
}  // namespace ovela::shell

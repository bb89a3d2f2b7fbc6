/*
 * Checks how the boot language is worked out from a registry query, with lambdas standing in for
 * the command runner. The steps are first tested apart: a number from the output, a language from
 * the number, key candidates from the build's identity. The last two tests run them joined through
 * read_boot_lang, where the recorded or counted runner calls show how far the search went.
 */
#include <gtest/gtest.h>

#include "src/main/boot_lang.hpp"

namespace ovela::shell {
namespace {

const BootLangIdentity THIS_BUILD{std::nullopt, "io.ovela.desktop.lexmora", "Ovela-lexmora"};

TEST(BootLang, LastTokenReadAsAnUnsigned32BitNumber) {
    // Only the last token counts: a stray \xff before 1025 does no harm, but after it becomes the
    // token and fails. 4294967296 is one above the 32-bit maximum and gives nothing instead of
    // wrapping to 0. The literals are split after a \x escape, which would otherwise take in the
    // digits of 1025.
    const struct {
        const char* output;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {"\r\nHKEY_CURRENT_USER\\Software\\ovela\\Ovela-lexmora\r\n    Installer Language    REG_SZ    1065\r\n\r\n", 1065},
        {"1033", 1033},
        {"+41", 41},
        {"-41", std::nullopt},
        {"+", std::nullopt},
        {"1065abc", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   \n\t  ", std::nullopt},
        {"value\xc2\xa0" "1025", 1025},        // U+00A0 and U+2003 are Unicode white space
        {"value\xe2\x80\x83" "1025", 1025},
        {"value\xe2\x80\x8b" "1025", std::nullopt},  // U+200B is not
        {"\xff 1025", 1025},
        {"1025 \xff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer_language_id(c.output), c.id) << c.output;
    }
}

TEST(BootLang, PrimaryLanguageMapsToTheBootLanguage) {
    EXPECT_EQ(boot_lang_for(1065), "fa");
    EXPECT_EQ(boot_lang_for(1033), "en");
    EXPECT_EQ(boot_lang_for(1025), "ar");
    EXPECT_EQ(boot_lang_for(1031), "");
    EXPECT_EQ(boot_lang_for(41), "fa");
    // 1065 is 0x0429; it shares its low ten bits, 0x29 or 41, with 0x0829 and the bare 41, so all
    // three give "fa".
    EXPECT_EQ(boot_lang_for(0x0829), "fa");
}

TEST(BootLang, CandidatesComeFromPublisherThenIdentifierSegment) {
    EXPECT_EQ(boot_lang_candidates(THIS_BUILD), std::vector<std::string>{"ovela"});
    // An empty second segment, as in a..b, still counts as a candidate.
    EXPECT_EQ(boot_lang_candidates({"Pub", "a..b", "P"}), (std::vector<std::string>{"Pub", ""}));
    EXPECT_TRUE(boot_lang_candidates({std::nullopt, "nodots", "P"}).empty());
}

TEST(BootLang, QueriesTheRegistryKeyOfThisBuildOnly) {
    std::vector<std::vector<std::string>> runs;
    auto lang = read_boot_lang(THIS_BUILD, [&](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        return std::optional<std::string>("    Installer Language    REG_SZ    1065\r\n");
    });
    EXPECT_EQ(lang, "fa");
    // Ends the test when nothing ran, as runs[0] would then be out of range.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"reg", "query", "HKCU\\Software\\ovela\\Ovela-lexmora",
                                                 "/v", "Installer Language"}));
}

TEST(BootLang, AnOtherLanguageStopsTheSearchButNoTokenTriesTheNextCandidate) {
    const BootLangIdentity two{"Pub", "io.ovela.x", "P"};
    int calls = 0;
    // 1031 is a readable number without a boot language, so the answer is "" and the second
    // candidate, ovela, is not queried.
    EXPECT_EQ(read_boot_lang(two, [&](const std::vector<std::string>&) {
                  ++calls;
                  return std::optional<std::string>("1031");
              }),
              "");
    EXPECT_EQ(calls, 1);

    calls = 0;
    EXPECT_EQ(read_boot_lang(two, [&](const std::vector<std::string>& argv) -> std::optional<std::string> {
                  ++calls;
                  // argv[2] is the key path, which tells the two candidates apart.
                  if (argv[2].find("Pub") != std::string::npos) return "";
                  return "1025";
              }),
              "ar");
    EXPECT_EQ(calls, 2);

    EXPECT_EQ(read_boot_lang(two, [](const std::vector<std::string>&) { return std::nullopt; }), "");
    int never = 0;
    // No publisher and no dot leave no candidate, so the 1065 on offer is not asked for.
    EXPECT_EQ(read_boot_lang({std::nullopt, "nodots", "P"},
                             [&](const std::vector<std::string>&) {
                                 ++never;
                                 return std::optional<std::string>("1065");
                             }),
              "");
    EXPECT_EQ(never, 0);
}

}  // namespace
}  // namespace ovela::shell

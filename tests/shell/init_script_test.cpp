/*
 * Checks the script text prepared for a window. Text is first turned into a double-quoted
 * JavaScript literal, and such literals are then assigned to globals in front of the bridge
 * script. Expected results are compared in full, down to line ends.
 */
#include "src/main/init_script.hpp"

#include <gtest/gtest.h>

namespace ovela::shell {
namespace {

TEST(QuotedJsLiteral, EscapesAsTheTableSays) {
    const struct {
        std::string_view text;
        const char* literal;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"it's", R"("it's")"},
        {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
        {std::string_view("nul\0end", 7), R"("nul\0end")"},
        {"bell\x07", R"("bell\u{7}")"},
        {"del\x7f", R"("del\u{7f}")"},
        {"e\xcc\x81", R"("e\u{301}")"},                   // combining acute accent
        {"زبان", "\"زبان\""},                             // Persian letters stay
        {"می\xe2\x80\x8cکوشیم", R"("می\u{200c}کوشیم")"},  // ZWNJ is a format character
        {"nb\xc2\xa0sp", R"("nb\u{a0}sp")"},
        {"line\xe2\x80\xa8sep", R"("line\u{2028}sep")"},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"😀", "\"😀\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_js_literal(c.text), c.literal) << c.text;
}

TEST(InitScript, MainWindowSetsBothGlobalsThenTheBridgeScript) {
    // Quotes inside the address must come out escaped, or b="2" would end the literal early.
    EXPECT_EQ(init_script("https://h/app/x?a=1&b=\"2\"", "fa", "BRIDGE();"),
              "window.__OV_PANEL_URL=\"https://h/app/x?a=1&b=\\\"2\\\"\";\n"
              "window.__OV_BOOT_LANG=\"fa\";\nBRIDGE();");
    // An empty language still gets its assignment; only std::nullopt leaves that line out.
    EXPECT_EQ(init_script("x", "", ""),
              "window.__OV_PANEL_URL=\"x\";\nwindow.__OV_BOOT_LANG=\"\";\n");
}

TEST(InitScript, FurtherWindowSetsOnlyThePanelAddressThenTheBridgeScript) {
    EXPECT_EQ(init_script("https://h/a\\b", std::nullopt, "BRIDGE();"),
              "window.__OV_PANEL_URL=\"https://h/a\\\\b\";\nBRIDGE();");
    EXPECT_EQ(init_script("", std::nullopt, ""), "window.__OV_PANEL_URL=\"\";\n");
}

}  // namespace
}  // namespace ovela::shell

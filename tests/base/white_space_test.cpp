// Unicode white space: the set against ICU's, the trim against a table.
#include "base/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <string>

namespace ovela::base {
namespace {

TEST(WhiteSpace, IsTheUnicodeWhiteSpacePropertyForEveryCodePoint) {
    int spaces = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(is_white_space(static_cast<char32_t>(c)), static_cast<bool>(u_isUWhiteSpace(c)))
            << std::hex << c;
        if (is_white_space(static_cast<char32_t>(c))) ++spaces;
    }
    EXPECT_EQ(spaces, 25);
    EXPECT_FALSE(is_white_space(0x110000));
}

TEST(TrimWhiteSpace, DropsUnicodeSpaceAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"  a b \n", "a b"},
        {"\u2003x\u2028", "x"},
        {" \t ", ""},
        {"\u3000\u00a0\u0085\u1680\u205f", ""},
        {"\u200b x \u200b", "\u200b x \u200b"},  // a zero-width space is no white space
        {" . ", "."},
        // The bytes of an ill-formed sequence are text, whatever they would have decoded to.
        {" \xff ", "\xff"},
        {"\xC0\xA0", "\xC0\xA0"},       // an overlong space
        {"\xE3\x80 ", "\xE3\x80"},      // U+3000 cut off
        {" \xE2\xE2\x80\xA8", "\xE2"},  // a space that follows a broken lead still counts
        {"\x80\xE2\x80\xA9", "\x80"},
        {"0\xc0", "0\xc0"},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(trim_white_space(text), trimmed) << testing::PrintToString(text);
}

TEST(TrimWhiteSpace, AnswersAViewIntoTheText) {
    const std::string text = "\u00a0 inner \u3000";
    const std::string_view trimmed = trim_white_space(text);
    EXPECT_EQ(trimmed, "inner");
    EXPECT_EQ(trimmed.data(), text.data() + 3);
}

}  // namespace
}  // namespace ovela::base

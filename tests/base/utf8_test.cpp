// The UTF-8 decoder against tables of well-formed and ill-formed sequences, against ICU's
// U8_NEXT over every short sequence of telling bytes, and the encoder over every scalar value.
#include "base/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovela::base {
namespace {

struct Step {
    bool ok;
    char32_t value;   // when ok
    Utf8Error error;  // when not
    std::size_t length;
};

Step step_at(std::string_view text, std::size_t pos = 0) {
    const std::size_t start = pos;
    const auto got = next_scalar(text, pos);
    if (got) return {true, *got, Utf8Error::ill_formed, pos - start};
    return {false, 0, got.error(), pos - start};
}

TEST(Utf8Decode, WellFormedSequencesGiveTheirScalarAndLength) {
    struct Case {
        std::string bytes;
        char32_t value;
    };
    const Case cases[] = {
        {std::string(1, '\0'), 0x0},
        {"A", 0x41},
        {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},             // lowest two-byte
        {"\xDF\xBF", 0x7FF},            // highest two-byte
        {"\xE0\xA0\x80", 0x800},        // lowest three-byte
        {"\xED\x9F\xBF", 0xD7FF},       // just below the surrogates
        {"\xEE\x80\x80", 0xE000},       // just above them
        {"\xEF\xBF\xBD", 0xFFFD},       // the replacement character itself
        {"\xEF\xBF\xBF", 0xFFFF},       // a noncharacter is still a scalar value
        {"\xF0\x90\x80\x80", 0x10000},  // lowest four-byte
        {"\xF0\x9F\x98\x80", 0x1F600},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},  // highest scalar value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Step s = step_at(c.bytes + "z");  // a byte after it is not taken
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.length, c.bytes.size());
    }
}

TEST(Utf8Decode, IllFormedSequencesTakeTheirMaximalSubpart) {
    struct Case {
        std::string bytes;
        Utf8Error error;
        std::size_t length;  // what the error takes
    };
    const Case cases[] = {
        {"\x80", Utf8Error::ill_formed, 1},  // lone continuation bytes
        {"\xBF\x80", Utf8Error::ill_formed, 1},
        {"\xC0\x80", Utf8Error::ill_formed, 1},      // overlong NUL
        {"\xC1\xBF", Utf8Error::ill_formed, 1},      // overlong U+007F
        {"\xE0\x80\x80", Utf8Error::ill_formed, 1},  // overlong three-byte
        {"\xE0\x9F\xBF", Utf8Error::ill_formed, 1},
        {"\xF0\x80\x80\x80", Utf8Error::ill_formed, 1},  // overlong four-byte
        {"\xF0\x8F\xBF\xBF", Utf8Error::ill_formed, 1},
        {"\xED\xA0\x80", Utf8Error::ill_formed, 1},  // surrogates U+D800, U+DFFF
        {"\xED\xBF\xBF", Utf8Error::ill_formed, 1},
        {"\xF4\x90\x80\x80", Utf8Error::ill_formed, 1},  // U+110000
        {"\xF5\x80\x80\x80", Utf8Error::ill_formed, 1},  // leads that no scalar value has
        {"\xF8\x88\x80\x80\x80", Utf8Error::ill_formed, 1},
        {"\xFE", Utf8Error::ill_formed, 1},
        {"\xFF", Utf8Error::ill_formed, 1},
        {"\xC2", Utf8Error::truncated, 1},  // cut off by the end of the text
        {"\xE2\x82", Utf8Error::truncated, 2},
        {"\xF0\x9F\x98", Utf8Error::truncated, 3},
        {"\xC2"
         "A",
         Utf8Error::ill_formed, 1},  // cut off by a byte that cannot follow
        {"\xE2\x82"
         "A",
         Utf8Error::ill_formed, 2},
        {"\xF0\x9F\x98"
         "A",
         Utf8Error::ill_formed, 3},
        {"\xE2\xC2\xA2", Utf8Error::ill_formed, 1},  // a new lead is never swallowed
        {"\xF4\x8F\xBF\xC0", Utf8Error::ill_formed, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Step s = step_at(c.bytes);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.length, c.length);
    }
}

TEST(Utf8Decode, DecodesFromAnyPositionAndAnswersTheEnd) {
    const std::string text = "a\xC3\xA9z";
    std::size_t pos = 1;
    EXPECT_EQ(next_scalar(text, pos), U'\u00E9');
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(next_scalar(text, pos), U'z');
    EXPECT_EQ(pos, 4u);
    // At the end there is nothing to decode; pos stays.
    EXPECT_EQ(next_scalar(text, pos), std::unexpected(Utf8Error::truncated));
    EXPECT_EQ(pos, 4u);
}

// The example of the Unicode standard's "U+FFFD Substitution of Maximal Subparts" (chapter 3).
TEST(Utf8Decode, ReplacementFollowsTheStandardsExample) {
    const std::string bytes = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
    EXPECT_EQ(replace_invalid_utf8(bytes),
              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD\xEF\xBF\xBD"
              "d");
    EXPECT_EQ(replace_invalid_utf8("ok \xE2\x9C\x93"), "ok \xE2\x9C\x93");
    EXPECT_EQ(replace_invalid_utf8(""), "");
    EXPECT_EQ(replace_invalid_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    // A real U+FFFD stays one.
    EXPECT_EQ(replace_invalid_utf8("\xEF\xBF\xBD\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Valid, OnlyWellFormedTextIsValid) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true},
        {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
        {std::string("a\0b", 3), true},
        {"a\x80", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80\xED\xB0\x80", false},  // a surrogate pair written as two sequences
        {"\xF4\x90\x80\x80", false},
        {"ends in \xE2\x82", false},
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(valid_utf8(bytes), valid) << testing::PrintToString(bytes);
}

// The walkers this decoder replaced used ICU's U8_NEXT; callers rely on the same lengths and
// values. Every sequence of up to four bytes drawn from bytes at each edge of the rules.
TEST(Utf8Decode, AgreesWithIcuOnEveryShortSequenceOfTellingBytes) {
    const std::vector<unsigned char> telling = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
        0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::size_t compared = 0;
    std::vector<unsigned char> seq;
    const auto compare = [&] {
        const std::string text(seq.begin(), seq.end());
        std::size_t pos = 0;
        std::int32_t i = 0;
        while (pos < text.size()) {
            const auto ours = next_scalar(text, pos);
            UChar32 c = 0;
            U8_NEXT(seq.data(), i, static_cast<std::int32_t>(seq.size()), c);
            ASSERT_EQ(pos, static_cast<std::size_t>(i)) << testing::PrintToString(text);
            ASSERT_EQ(ours ? static_cast<UChar32>(*ours) : -1, c < 0 ? -1 : c)
                << testing::PrintToString(text);
        }
        ++compared;
    };
    for (unsigned char a : telling) {
        seq = {a};
        compare();
        for (unsigned char b : telling) {
            seq = {a, b};
            compare();
            for (unsigned char c : telling) {
                seq = {a, b, c};
                compare();
                for (unsigned char d : telling) {
                    seq = {a, b, c, d};
                    compare();
                }
            }
        }
    }
    EXPECT_GT(compared, 390000u);
}

TEST(Utf8Decode, AgreesWithIcuOnEveryTwoAndThreeByteSequence) {
    for (unsigned a = 0xC0; a <= 0xEF; ++a) {
        for (unsigned b = 0; b <= 0xFF; ++b) {
            for (unsigned c = 0; c <= 0xFF; ++c) {
                const unsigned char bytes[] = {static_cast<unsigned char>(a),
                                               static_cast<unsigned char>(b),
                                               static_cast<unsigned char>(c)};
                const std::string_view text(reinterpret_cast<const char*>(bytes), 3);
                std::size_t pos = 0;
                const auto ours = next_scalar(text, pos);
                std::int32_t i = 0;
                UChar32 theirs = 0;
                U8_NEXT(bytes, i, 3, theirs);
                ASSERT_EQ(pos, static_cast<std::size_t>(i)) << a << ' ' << b << ' ' << c;
                ASSERT_EQ(ours ? static_cast<UChar32>(*ours) : -1, theirs < 0 ? -1 : theirs)
                    << a << ' ' << b << ' ' << c;
            }
        }
    }
}

TEST(Utf8Encode, EveryScalarValueRoundTripsInItsShortestForm) {
    std::size_t scalars = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string bytes;
        append_utf8(bytes, c);
        const std::size_t shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), shortest) << static_cast<std::uint32_t>(c);
        std::size_t pos = 0;
        ASSERT_EQ(next_scalar(bytes, pos), c) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(pos, bytes.size());
        ++scalars;
    }
    EXPECT_EQ(scalars, 0x110000u - 0x800u);
}

TEST(Utf8Encode, KnownFormsAndWhatIsNoScalarValue) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},  // surrogates and values above U+10FFFF are no scalars
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& [c, bytes] : cases) {
        std::string out = "<";
        append_utf8(out, c);
        EXPECT_EQ(out, "<" + bytes) << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace ovela::base

/*
 * Checks decode_base64 with fixed texts and the bytes they must give, with texts that must fail
 * with one error, and with pseudo-random bytes that must survive encoding and decoding. The last
 * part takes its encoder from the update fixture.
 */
#include "src/main/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/update/update_fixture.hpp"

namespace ovela::shell {
namespace {

TEST(Base64, LenientDecoding) {
    // Six bits per character explain the short cases: "QUI" carries 18 bits, giving two bytes with
    // two bits dropped, while a lone "Q" is too short for a byte and yields nothing without an
    // error. Blanks are skipped, and whatever follows the first "=" is ignored.
    const struct {
        std::string data;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI", "AB"},
        {"QUI=", "AB"},
        {"QQ", "A"},
        {"QQ==", "A"},
        {"Q", ""},
        {"", ""},
        {"QUJD=garbage", "ABC"},
        {"QUJD=-_\xff!", "ABC"},
        {"=QUJD", ""},
        {"QU JD", "ABC"},
        {"QU\r\nJD\n", "ABC"},
        {"\tQ U\tJ D ", "ABC"},
        {"QUJD QUJD", "ABCABC"},
        {"QUJDQUJDQUJDQUJD", "ABCABCABCABC"},
        {"QUJDQUJDQU JDQUJDQUJD", "ABCABCABCABCABC"},
        {"////", "\xff\xff\xff"},
        {"++++", "\xfb\xef\xbe"},
        {"AAAA", std::string(3, '\0')},
        {"QUJDQUJDQUJDQUJDQ", "ABCABCABCABC"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_base64(c.data);
        ASSERT_TRUE(decoded.has_value()) << c.data;
        EXPECT_EQ(*decoded, c.bytes) << c.data;
    }
}

TEST(Base64, ForeignByteBeforeTheEndFails) {
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal; without it the text with the zero byte would
    // end at "QUJD" and decode well.
    const std::string cases[] = {
        "QU-JD"s,
        "-"s,
        "QUJD-="s,
        "QUJD_"s,
        "QU\vJD"s,
        "QUJD\f"s,
        "QUJD\0QUJD"s,
        "QUJDQUJDQUJD\xc3\xa4"s,
        "QUJDQUJDQUJDQUJDQUJDQUJDQUJD."s,
    };
    for (const auto& data : cases) {
        const auto decoded = decode_base64(data);
        ASSERT_FALSE(decoded.has_value()) << data;
        EXPECT_EQ(decoded.error(), "bad base64");
    }
}

// Lengths around the decoder's group sizes, with and without blanks dropped in at random
// places, so both the fast path and the bit buffer see every alignment.
TEST(Base64, RoundTripsEncodedBytesAtEveryAlignment) {
    // The fixed seed repeats the same bytes and blanks on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 200; ++length) {
        std::string bytes(length, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xff);
        std::string text = test::encode_base64(bytes);
        ASSERT_EQ(decode_base64(text).value(), bytes) << length;
        for (std::size_t k = 0; k < 5; ++k) {
            // The added one lets a blank also land behind the last character.
            const std::size_t at = random() % (text.size() + 1);
            text.insert(at, 1, " \t\r\n"[random() % 4]);
        }
        ASSERT_EQ(decode_base64(text).value(), bytes) << text;
    }
}

}  // namespace
}  // namespace ovela::shell

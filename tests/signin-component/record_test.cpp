/*
 * Pins down the rules of the shared sign-in record from making it, through its JSON text, to
 * reading it back. Making and parsing apply the same limits to user id and token, so a stored text
 * with a bad value gives no record, just as bad arguments do. The parser is strict about the
 * fields it knows and lenient about unknown keys, and two long tables mark out where that line
 * runs.
 */
#include "shared-signin/record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shared-signin/signin_dir.hpp"

namespace ovela::signin {
namespace {

const std::string TOKEN16 = "abcdefghij+-./=_";  // 16 bytes, every extra character of the alphabet
const std::string TOKEN = "Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA==";

TEST(NewSharedRecord, AcceptsAndRejectsByTheRules) {
    struct Case {
        std::string user_id;
        std::string token;
        bool ok;
    };
    // A user id has 1 to 64 characters and a token 16 to 4096, each limit tried on both sides. The
    // tokens holding a space, % or : are 17 bytes long, so it is the character that fails them and
    // not the length. A dot is fine in a token but not in a user id.
    const Case cases[] = {
        {std::string(64, 'a'), TOKEN, true},
        {std::string(65, 'a'), TOKEN, false},
        {"", TOKEN, false},
        {"user.name", TOKEN, false},
        {"us\xC3\xA9r", TOKEN, false},
        {"User_01-x", TOKEN, true},
        {"u", TOKEN16, true},
        {"u", std::string(4096, 'x'), true},
        {"u", std::string(15, 'x'), false},
        {"u", std::string(4097, 'x'), false},
        {"u", TOKEN16 + "~", true},
        {"u", "abcdefghijklmno p", false},
        {"u", "abcdefghijklmno%p", false},
        {"u", "abcdefghijklmno:p", false},
        {" u", TOKEN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user_id + " / " + c.token);
        // The record is stamped inside the call, so its time must lie between two readings of the
        // same clock.
        const auto before = now_ms();
        const auto record = new_shared_record(c.user_id, c.token);
        ASSERT_EQ(record.has_value(), c.ok);
        if (!record) continue;
        EXPECT_EQ(record->v, 1);
        EXPECT_EQ(record->user_id, c.user_id);
        EXPECT_EQ(record->refresh_token, c.token);
        EXPECT_GE(record->updated_at, before);
        EXPECT_LE(record->updated_at, now_ms());
    }
}

TEST(ValidTokenChars, IsExactlyTheTokenAlphabet) {
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-./=_~";
    // The counter is an int because a char could not reach 256 and the loop would not end. Byte 0
    // counts as outside the alphabet: std::string's find does not look at the terminator, while
    // std::string(1, c) holds a real zero byte.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(valid_token_chars(std::string(1, c)), alphabet.find(c) != std::string::npos)
            << "byte " << b;
    }
    // Only characters are judged here, so the empty text passes; the minimum length is a separate
    // check, as the refused 15-byte token above shows.
    EXPECT_TRUE(valid_token_chars(""));
    EXPECT_FALSE(valid_token_chars("ab*"));
}

TEST(SharedRecordJson, IsCompactInOrderAndOfTheStatedLength) {
    SharedRecord r{1, "user_1", TOKEN, 1700000000000};
    const std::string json = shared_record_to_json(r);
    EXPECT_EQ(json, "{\"v\":1,\"user_id\":\"user_1\",\"refresh_token\":\"" + TOKEN +
                        "\",\"updated_at\":1700000000000}");
    // The 66 is 53 bytes of braces, keys, quotes, commas and the version digit, plus the 13 digits
    // of this time stamp. A time with another number of digits changes the sum: -42 would give 56.
    EXPECT_EQ(json.size(), 66 + r.user_id.size() + r.refresh_token.size());

    r.updated_at = -42;
    EXPECT_EQ(shared_record_to_json(r), "{\"v\":1,\"user_id\":\"user_1\",\"refresh_token\":\"" +
                                            TOKEN + "\",\"updated_at\":-42}");
}

TEST(SharedRecordJson, ReadsBackTheSameValues) {
    // Both values have their greatest allowed length, and the token is all slashes, which JSON
    // allows to be written either plain or escaped; either way they must come back unchanged.
    const auto made = new_shared_record(std::string(64, 'Q'), std::string(4096, '/'));
    ASSERT_TRUE(made);
    const auto back = parse_shared_record(shared_record_to_json(*made));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->v, made->v);
    EXPECT_EQ(back->user_id, made->user_id);
    EXPECT_EQ(back->refresh_token, made->refresh_token);
    EXPECT_EQ(back->updated_at, made->updated_at);
}

// Builds arrays inside one another: nested(2) is "[[]]". As the value of a key it sits one level
// deeper, inside the record's own object, so nested(127) makes 128 levels, which are accepted, and
// nested(128) makes 129, which are refused.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ParseSharedRecord, TextsThatGiveNoRecord) {
    const std::string t = "\"" + TOKEN + "\"";
    const std::string texts[] = {
        "",
        " ",
        "null",
        "1",
        "\"text\"",
        "{\"v\":1,\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":1,\"user_id\":\"u\",\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":2,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":0,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":256,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":-1,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":\"1\",\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":1.0,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":1e0,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":null,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"updated_at\":1.5}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"updated_at\":null}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"updated_at\":\"5\"}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t +
            ",\"updated_at\":9223372036854775808}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}x",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}" + std::string(1, '\0') + "x",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}" + std::string(1, '\0'),
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}{}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",}",
        "{\"v\":1,\"user_id\":\"u\"}",
        "{\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":1,\"user_id\":[\"u\"],\"refresh_token\":" + t + "}",
        "{\"V\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "{\"v\":1,\"user_id\":\"u.x\",\"refresh_token\":" + t + "}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"short\"}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"extra\":tru}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"x\":" + nested(128) + "}",
        "// c\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "\f{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}",
        "[1,\"u\"," + t + ",0,0]",
        "[1,\"u\"]",
        "[1,\"u\"," + t + ",]",
        "[]",
        "[2,\"u\"," + t + "]",
        "[1,\"u\"," + t + ",null]",
        "[[1],\"u\"," + t + "]",
        "{\"v\":1,\"user_id\":\"\\u00e9\",\"refresh_token\":" + t + "}",
        "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + TOKEN + "\xff\"}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_shared_record(text).has_value());
    }
}

TEST(ParseSharedRecord, TextsThatGiveARecord) {
    const std::string t = "\"" + TOKEN + "\"";
    struct Case {
        std::string text;
        std::int64_t updated_at;
    };
    const Case cases[] = {
        {"{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"updated_at\":7}", 7},
        {"{\"updated_at\":7,\"refresh_token\":" + t + ",\"user_id\":\"u\",\"v\":1}", 7},
        {"{\"v\":1,\"extra\":{\"a\":[1,2,{\"b\":null}],\"a\":1},\"user_id\":\"u\","
         "\"refresh_token\":" +
             t + ",\"more\":-1.5e3}",
         0},
        {"{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}", 0},
        {"[1,\"u\"," + t + "]", 0},
        {"[1,\"u\"," + t + ",12]", 12},
        {"{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"updated_at\":-5}", -5},
        {"{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t +
             ",\"updated_at\":-9223372036854775808}",
         INT64_MIN},
        {" \t\r\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "} \n", 0},
        {"{\"v\":1,\"user_id\":\"\\u0075\",\"refresh_token\":" + t + "}", 0},
        {"{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + ",\"x\":" + nested(127) + "}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_shared_record(c.text);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->v, 1);
        EXPECT_EQ(r->user_id, "u");
        EXPECT_EQ(r->refresh_token, TOKEN);
        EXPECT_EQ(r->updated_at, c.updated_at);
    }
}

}  // namespace
}  // namespace ovela::signin

#include "framework/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovela::fw {
namespace {

TEST(ParseJson, GivesTheGeneralReadersValues) {
    const std::string texts[] = {
        R"({"id":1,"name":"ovela_update_chunk","args":{"data":"QUJD"}})",
        R"({"b":1,"a":2,"b":3})",  // a name twice keeps its last value, in its first place
        R"([1,-1,0,-0,1.5,1e2,1E-2,18446744073709551615,9223372036854775807,-9223372036854775808])",
        R"([18446744073709551616,-9223372036854775809,123456789012345678901234567890])",
        R"({"s":"\u0000\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
        R"("بسیار خوب")",
        R"(  {"nested":[[[[{"x":null,"y":true,"z":false}]]]]}  )",
        "{}",
        "[]",
        "0",
        std::string(600, '[') + std::string(600, ']'),
    };
    for (const auto& text : texts) {
        auto fast = parse_json(text);
        ASSERT_TRUE(fast.has_value()) << text;
        const Json general = Json::parse(text);
        EXPECT_EQ(*fast, general) << text;
        EXPECT_EQ(fast->dump(), general.dump()) << text;  // key order and number kinds too
    }
}

TEST(ParseJson, RefusesWhatIsNoJsonText) {
    for (const char* text :
         {"", " ", "{", "{\"a\":}", "[1,]", "{'a':1}", "01", "1.", ".5", "+1", "NaN",
          "\"unterminated", "\"\\x\"", "\"\xff\"", "[1] [2]", "nul", "{\"a\":1}x", "\"\\ud800\""}) {
        EXPECT_FALSE(parse_json(text).has_value()) << text;
        EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << text;
    }
}

TEST(ParseJson, CarriesLargeStringsWhole) {
    std::string data(3 * 1024 * 1024 + 7, 'Q');
    data[12345] = 'z';
    auto value = parse_json("{\"data\":\"" + data + "\"}");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["data"].get_ref<const std::string&>(), data);
}

}  // namespace
}  // namespace ovela::fw

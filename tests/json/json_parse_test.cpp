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
        std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']'),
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

// Arrays nested depth deep around inner; objects when in_objects.
std::string nested(std::size_t depth, const std::string& inner, bool in_objects = false) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += in_objects ? "{\"k\":" : "[";
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += in_objects ? "}" : "]";
    return text;
}

TEST(ParseJson, NestingIsBoundedTheSameOnEveryPath) {
    // The fast reader's path, and the general reader's (a number beyond 64 bits sends the text
    // there), in arrays and objects: the bound is accepted, one more level is refused.
    for (const std::string inner : {"1", "18446744073709551616"}) {
        for (const bool in_objects : {false, true}) {
            const std::string at_bound = nested(MAX_JSON_DEPTH - 1, "[" + inner + "]", in_objects);
            const std::string beyond = nested(MAX_JSON_DEPTH, "[" + inner + "]", in_objects);
            auto accepted = parse_json(at_bound);
            ASSERT_TRUE(accepted.has_value()) << inner << in_objects;
            EXPECT_EQ(*accepted, Json::parse(at_bound)) << inner << in_objects;
            EXPECT_FALSE(parse_json(beyond).has_value()) << inner << in_objects;
        }
    }
    // Empty containers count as a level too.
    EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH - 1, "[]")).has_value());
    EXPECT_FALSE(parse_json(nested(MAX_JSON_DEPTH, "{}")).has_value());
}

TEST(ParseJson, DeepTextsAreRefusedWithoutExhaustingTheStack) {
    // A value nested far beyond the bound, then another key: the general reader's copy of the
    // growing object would recurse through the whole depth.
    const std::size_t deep = 100000;
    const std::string call_front = R"({"id":1,"name":"tts_stop","args":{"a":)";
    for (const std::string tail : {",\"b\":1}}", "}}", ",\"b\":18446744073709551616}}"}) {
        const std::string text = call_front + nested(deep, "") + tail;
        EXPECT_FALSE(parse_json(text).has_value()) << tail;
    }
    // Unclosed and ill-formed deep texts likewise.
    EXPECT_FALSE(parse_json(std::string(deep, '[')).has_value());
    EXPECT_FALSE(parse_json(std::string(deep, '[') + "1e999999999999" + std::string(deep, ']')));
    EXPECT_FALSE(parse_json(nested(deep, "18446744073709551616", true)).has_value());
}

TEST(ParseJson, ADeepValueIsDestroyedWithoutRecursion) {
    // Values the layer builds itself are not bounded by the reader; the JSON type must take a
    // deep one apart without recursing (a recursive destructor overflows the stack here).
    std::size_t depth = 0;
    {
        Json root = Json::array();
        Json* at = &root;
        for (; depth < 1000000; ++depth) {
            at->push_back(Json::array());
            at = &at->back();
        }
        ASSERT_TRUE(root[0][0].is_array());
    }
    EXPECT_EQ(depth, 1000000u);
}

}  // namespace
}  // namespace ovela::fw

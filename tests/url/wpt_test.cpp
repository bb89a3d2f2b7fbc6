// Runs the web-platform-tests URL data: every case of every file named in URL_TESTDATA
// (":"-separated), or of the bundled urltestdata.json when that is unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

using ovela::url::Url;

// Cases the parser cannot pass with this ICU, by input, with the reason.
const std::map<std::string, std::string>& known_differences() {
    static const std::map<std::string, std::string> cases = {};
    return cases;
}

std::vector<std::string> data_files() {
    std::vector<std::string> files;
    const char* list = std::getenv("URL_TESTDATA");
    std::string text = list != nullptr && *list != '\0' ? list : OVELA_URL_TESTDATA_DEFAULT;
    std::stringstream in(text);
    for (std::string path; std::getline(in, path, ':');) {
        if (!path.empty()) files.push_back(path);
    }
    return files;
}

// JSON allows lone surrogate escapes, which the data uses for text that is no UTF-16; the
// reader refuses them, so they become U+FFFD, as the parser's UTF-8 decoding would have it.
std::string replace_lone_surrogates(const std::string& text) {
    const auto surrogate = [&](std::size_t i, unsigned lo, unsigned hi) -> bool {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
        const unsigned v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
        return v >= lo && v <= hi;
    };
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            out += c;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
        } else if (c != '\\') {
            out += c;
        } else if (text[i + 1] != 'u') {
            out += text.substr(i, 2);
            ++i;
        } else if (surrogate(i, 0xD800, 0xDBFF) && surrogate(i + 6, 0xDC00, 0xDFFF)) {
            out += text.substr(i, 12);
            i += 11;
        } else if (surrogate(i, 0xD800, 0xDFFF)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += text.substr(i, 6);
            i += 5;
        }
    }
    return out;
}

std::string describe(const nlohmann::json& test) {
    std::string text = "input " + test["input"].dump();
    text += test["base"].is_null() ? " without base" : " against base " + test["base"].dump();
    return text;
}

// Answers "" when the case passes, else what differed.
std::string run_case(const nlohmann::json& test) {
    std::optional<Url> base;
    if (!test["base"].is_null()) {
        auto parsed = ovela::url::parse_url(test["base"].get<std::string>());
        if (!parsed) return "the base does not parse: " + parsed.error();
        base = std::move(*parsed);
    }
    const auto input = test["input"].get<std::string>();
    auto url = ovela::url::parse_url(input, base ? &*base : nullptr);
    if (test.value("failure", false)) {
        return url ? "parses as " + ovela::url::href(*url) + " but must fail" : "";
    }
    if (!url) return "fails (" + url.error() + ") but must give " + test["href"].dump();
    std::string diff;
    const auto check = [&](const char* key, const std::string& actual) {
        if (!test.contains(key)) return;
        const auto expected = test[key].get<std::string>();
        if (actual != expected) {
            diff += std::string(" ") + key + ": got \"" + actual + "\", want \"" + expected + "\";";
        }
    };
    namespace u = ovela::url;
    check("href", u::href(*url));
    check("origin", u::origin(*url));
    check("protocol", u::protocol(*url));
    check("username", url->username);
    check("password", url->password);
    check("host", u::host(*url));
    check("hostname", u::hostname(*url));
    check("port", u::port(*url));
    check("pathname", u::pathname(*url));
    check("search", u::search(*url));
    check("hash", u::hash(*url));
    return diff;
}

TEST(WebPlatformUrlData, EveryCasePasses) {
    const auto files = data_files();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        std::stringstream text;
        text << in.rdbuf();
        const auto data = nlohmann::json::parse(replace_lone_surrogates(text.str()));
        ASSERT_TRUE(data.is_array()) << file;
        std::size_t cases = 0;
        for (const auto& test : data) {
            if (!test.is_object()) continue;  // a comment
            ++cases;
            const auto input = test["input"].get<std::string>();
            const auto failure = run_case(test);
            const auto known = known_differences().find(input);
            if (known != known_differences().end()) {
                EXPECT_FALSE(failure.empty())
                    << describe(test) << " is listed as failing (" << known->second
                    << ") but passes: take it off the list";
                continue;
            }
            EXPECT_TRUE(failure.empty()) << file << ": " << describe(test) << ":" << failure;
        }
        EXPECT_GT(cases, 0u) << file << " holds no case";
    }
}

}  // namespace

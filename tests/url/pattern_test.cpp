// The page patterns of the command gate against the addresses a page may be on.
#include "framework/url/pattern.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/test_name.hpp"

namespace {

using ovela::url::compile_url_pattern;
using ovela::url::parse_url;

bool admits(const std::string& pattern_text, const std::string& address) {
    auto pattern = compile_url_pattern(pattern_text);
    EXPECT_TRUE(pattern) << pattern_text << ": " << pattern.error();
    auto url = parse_url(address);
    EXPECT_TRUE(url) << address << ": " << url.error();
    return pattern && url && ovela::url::matches(*pattern, *url);
}

struct GateCase {
    std::string address;
    bool panel;      // "https://app.ovela.ir"
    bool sibling;    // "https://ovela.io"
    bool subdomain;  // "https://*.ovela.ir"
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << ovela::test::one_line(c.address); }

class GatePatterns : public testing::TestWithParam<GateCase> {};

TEST_P(GatePatterns, AdmitOnlyTheirPages) {
    const auto& c = GetParam();
    EXPECT_EQ(admits("https://app.ovela.ir", c.address), c.panel) << c.address;
    EXPECT_EQ(admits("https://ovela.io", c.address), c.sibling) << c.address;
    EXPECT_EQ(admits("https://*.ovela.ir", c.address), c.subdomain) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, GatePatterns,
    testing::Values(GateCase{"https://app.ovela.ir/", true, false, true},
                    GateCase{"https://app.ovela.ir/app/lexmora?standalone=1&sv=1.1.0.13#top", true,
                             false, true},
                    GateCase{"https://app.ovela.ir:443/app", true, false, true},
                    GateCase{"https://app.ovela.ir:8443/app", false, false, false},
                    GateCase{"http://app.ovela.ir/", false, false, false},
                    GateCase{"http://app.ovela.ir:443/", false, false, false},
                    GateCase{"wss://app.ovela.ir/", false, false, false},
                    GateCase{"HTTPS://APP.OVELA.IR/APP", true, false, true},
                    GateCase{"https://user:secret@app.ovela.ir/", true, false, true},
                    GateCase{"https://ovela.ir/", false, false, false},
                    GateCase{"https://xovela.ir/", false, false, false},
                    GateCase{"https://a.b.ovela.ir/", false, false, true},
                    GateCase{"https://ovela.ir.example.com/", false, false, false},
                    GateCase{"https://app.ovela.ir.example.com/", false, false, false},
                    GateCase{"https://example.com/.ovela.ir", false, false, false},
                    GateCase{"https://app.ovela.ir@example.com/", false, false, false},
                    GateCase{"https://ovela.io/", false, true, false},
                    GateCase{"https://OVELA.IO:443/x?y", false, true, false},
                    GateCase{"https://sub.ovela.io/", false, false, false},
                    GateCase{"https://ovela.io:444/", false, false, false}),
    [](const testing::TestParamInfo<GateCase>& case_info) {
        return ovela::test::case_name(case_info.param.address);
    });

TEST(PortPatterns, AHostWithAPortAdmitsOnlyThatPort) {
    const std::string pattern = "https://127.0.0.1:41443";
    EXPECT_TRUE(admits(pattern, "https://127.0.0.1:41443/api/auth/refresh"));
    EXPECT_TRUE(admits(pattern, "https://0x7f.0.0.1:41443/"));  // the same host, parsed
    EXPECT_FALSE(admits(pattern, "https://127.0.0.1/"));
    EXPECT_FALSE(admits(pattern, "https://127.0.0.1:41444/"));
    EXPECT_FALSE(admits(pattern, "http://127.0.0.1:41443/"));
    // The default port written out is the same as none.
    EXPECT_TRUE(admits("https://127.0.0.1:443", "https://127.0.0.1/"));
    EXPECT_TRUE(admits("https://[::1]:41443", "https://[0::1]:41443/x"));
    EXPECT_FALSE(admits("https://[::1]:41443", "https://[::2]:41443/x"));
    EXPECT_TRUE(admits("https://[::ABCD]", "https://[0:0::abcd]/"));
}

TEST(Compilation, CanonicalisesTheParts) {
    const std::pair<const char*, const char*> hosts[] = {
        {"https://APP.Ovela.IR", "app.ovela.ir"},
        {"HTTPS://*.OVELA.IR", "*.ovela.ir"},
        {"https://*.Bücher.example", "*.xn--bcher-kva.example"},
        {"https://0x7f.1:41443", "127.0.0.1"},
    };
    for (const auto& [text, hostname] : hosts) {
        auto pattern = compile_url_pattern(text);
        ASSERT_TRUE(pattern) << text << ": " << pattern.error();
        EXPECT_EQ(pattern->hostname, hostname) << text;
        EXPECT_EQ(pattern->protocol, "https") << text;
        EXPECT_EQ(pattern->text, text);
    }
    auto plain = compile_url_pattern("https://app.ovela.ir");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, "");
    for (const auto* component :
         {&plain->pathname, &plain->search, &plain->hash, &plain->username, &plain->password}) {
        EXPECT_EQ(*component, "*");
    }
    EXPECT_TRUE(admits("https://*.Bücher.example", "https://www.BÜCHER.example/"));
}

TEST(Compilation, APathNarrowsTheMatch) {
    for (const char* any_path : {"https://app.ovela.ir/", "https://app.ovela.ir"}) {
        EXPECT_TRUE(admits(any_path, "https://app.ovela.ir/anything/at/all"));
    }
    EXPECT_TRUE(admits("https://app.ovela.ir/app/*", "https://app.ovela.ir/app/lexmora"));
    EXPECT_FALSE(admits("https://app.ovela.ir/app/*", "https://app.ovela.ir/apps"));
    EXPECT_FALSE(admits("https://app.ovela.ir/app/*", "https://app.ovela.ir/other/app/x"));
    EXPECT_TRUE(admits("https://app.ovela.ir/a b", "https://app.ovela.ir/a%20b"));
}

TEST(Compilation, RefusesWhatItCannotMatch) {
    const std::pair<const char*, const char*> refused[] = {
        {"https://:sub.ovela.ir", "named groups"},
        {"https://app.ovela.ir/:id", "named groups"},
        {"https://app.ovela.ir:port", "named groups"},
        {"https://(app|www).ovela.ir", "regular-expression groups"},
        {"https://app.ovela.ir/(.*)", "regular-expression groups"},
        {"https://{app,www}.ovela.ir", "groups"},
        {"https://app.ovela.ir/x+", "modifier"},
        {"app.ovela.ir", "no scheme"},
        {"https:app.ovela.ir", "no host"},
        {"https://", "no host"},
        {"https://:443", "no host"},
        {"https://a b.ovela.ir", "bad host"},
        {"https://app.ovela.ir:70000", "bad port"},
        {"https://u@app.ovela.ir", "user information"},
    };
    for (const auto& [text, why] : refused) {
        auto pattern = compile_url_pattern(text);
        ASSERT_FALSE(pattern) << text << " compiled";
        EXPECT_TRUE(pattern.error().starts_with("url pattern: ")) << pattern.error();
        EXPECT_NE(pattern.error().find(why), std::string::npos) << text << ": " << pattern.error();
    }
}

}  // namespace

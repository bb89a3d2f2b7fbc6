// What callers rely on: the normalised serialisation of the addresses they pass on, and a
// clear error for what is no address.
#include "framework/url/url.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/test_name.hpp"

namespace {

using ovela::url::parse_url;

struct Serialisation {
    std::string input;
    std::string href;
};

// What a failure message shows of the case.
void PrintTo(const Serialisation& c, std::ostream* os) {
    *os << ovela::test::one_line(c.input) << " -> " << ovela::test::one_line(c.href);
}

class SerialisationTest : public testing::TestWithParam<Serialisation> {};

TEST_P(SerialisationTest, WritesTheNormalisedForm) {
    const auto& c = GetParam();
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(ovela::url::href(*url), c.href);
    // The normalised form reads back as itself.
    auto again = parse_url(ovela::url::href(*url));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(ovela::url::href(*again), c.href);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SerialisationTest,
    testing::Values(
        Serialisation{"https://app.ovela.ir", "https://app.ovela.ir/"},
        Serialisation{"https://app.ovela.ir?standalone=1", "https://app.ovela.ir/?standalone=1"},
        Serialisation{"HTTPS://APP.Ovela.IR/App/Lexmora?Q=A#F",
                      "https://app.ovela.ir/App/Lexmora?Q=A#F"},
        Serialisation{"https://bücher.example/", "https://xn--bcher-kva.example/"},
        Serialisation{"https://BÜCHER.example/", "https://xn--bcher-kva.example/"},
        Serialisation{"https://app.ovela.ir:443/x", "https://app.ovela.ir/x"},
        Serialisation{"https://app.ovela.ir:08443/x", "https://app.ovela.ir:8443/x"},
        Serialisation{"  https://app.ovela.ir/a b?c d#e f\x01 ",
                      "https://app.ovela.ir/a%20b?c%20d#e%20f"},
        Serialisation{"ht\ttps://app.\novela.ir/\r", "https://app.ovela.ir/"},
        Serialisation{"https://app.ovela.ir/a/./b/../c", "https://app.ovela.ir/a/c"},
        Serialisation{"https:\\\\app.ovela.ir\\a\\b", "https://app.ovela.ir/a/b"},
        Serialisation{"https://[0:0::1]:8443", "https://[::1]:8443/"},
        Serialisation{"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
        Serialisation{"https://0x7F.1/", "https://127.0.0.1/"},
        Serialisation{"https://0177.0.0.1/", "https://127.0.0.1/"},
        Serialisation{"https://2130706433/", "https://127.0.0.1/"},
        Serialisation{"https://user:p@ss@app.ovela.ir/", "https://user:p%40ss@app.ovela.ir/"},
        Serialisation{"https://app.ovela.ir/\xFF\xC3", "https://app.ovela.ir/%EF%BF%BD%EF%BF%BD"},
        Serialisation{"https://app.ovela.ir/?\xED\xA0\x80",
                      "https://app.ovela.ir/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        Serialisation{"web+x:/.//p", "web+x:/.//p"}, Serialisation{"file:///C|/x", "file:///C:/x"}),
    [](const testing::TestParamInfo<Serialisation>& case_info) {
        return ovela::test::case_name(case_info.param.input);
    });

TEST(Components, AsAPageWouldSeeThem) {
    auto url = parse_url("HTTPS://u:pw@App.Ovela.IR:8443/app/lexmora?standalone=1#top");
    ASSERT_TRUE(url) << url.error();
    namespace u = ovela::url;
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "app.ovela.ir");
    EXPECT_EQ(u::protocol(*url), "https:");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(u::host(*url), "app.ovela.ir:8443");
    EXPECT_EQ(u::hostname(*url), "app.ovela.ir");
    EXPECT_EQ(u::port(*url), "8443");
    EXPECT_EQ(u::pathname(*url), "/app/lexmora");
    EXPECT_EQ(u::search(*url), "?standalone=1");
    EXPECT_EQ(u::hash(*url), "#top");
    EXPECT_EQ(u::origin(*url), "https://app.ovela.ir:8443");

    auto bare = parse_url("https://app.ovela.ir?#");
    ASSERT_TRUE(bare);
    EXPECT_EQ(u::search(*bare), "");
    EXPECT_EQ(u::hash(*bare), "");
    EXPECT_EQ(u::href(*bare), "https://app.ovela.ir/?#");
    EXPECT_FALSE(bare->port.has_value());
}

TEST(Relative, ResolvesAgainstTheBase) {
    auto base = parse_url("https://app.ovela.ir/app/lexmora?standalone=1#x");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"other", "https://app.ovela.ir/app/other"},
        {"../up", "https://app.ovela.ir/up"},
        {"/root?q", "https://app.ovela.ir/root?q"},
        {"?q2", "https://app.ovela.ir/app/lexmora?q2"},
        {"#y", "https://app.ovela.ir/app/lexmora?standalone=1#y"},
        {"", "https://app.ovela.ir/app/lexmora?standalone=1"},
        {"//ovela.io", "https://ovela.io/"},
        {"https:rel", "https://app.ovela.ir/app/rel"},
        {"http:rel", "http://rel/"},
    };
    for (const auto& [input, expected] : cases) {
        auto url = parse_url(input, &*base);
        ASSERT_TRUE(url) << input << ": " << url.error();
        EXPECT_EQ(ovela::url::href(*url), expected) << input;
    }
}

TEST(Failures, NameWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "missing-scheme-non-relative-URL"},
        {"app.ovela.ir/path", "missing-scheme-non-relative-URL"},
        {"https://", "host-missing"},
        {"https://user@/", "host-missing"},
        {"https://app.ovela.ir:65536/", "port-out-of-range"},
        {"https://app.ovela.ir:99999999999999999999/", "port-out-of-range"},
        {"https://app.ovela.ir:44x/", "port-invalid"},
        {"https://[::1/", "IPv6-unclosed"},
        {"https://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
        {"https://[1::2::3]/", "IPv6-multiple-compression"},
        {"https://[::1.2.3.256]/", "IPv4-in-IPv6-out-of-range-part"},
        {"https://1.2.3.4.5/", "IPv4-too-many-parts"},
        {"https://256.1.1.1/", "IPv4-out-of-range-part"},
        {"https://1.2.3.09/", "IPv4-non-numeric-part"},
        {"https://0x.0xG.1/", "IPv4-non-numeric-part"},
        {"https://4294967296/", "IPv4-out-of-range-part"},
        {"https://a%20b/", "domain-invalid-code-point"},
        {"https://a%00b/", "domain-invalid-code-point"},
        {"https://app\xFF.ovela.ir/", "domain-to-ASCII"},
        {"https://xn--a\xC3\xA9/", "domain-to-ASCII"},
        {"foo://a b/", "host-invalid-code-point"},
    };
    for (const auto& [input, error] : cases) {
        auto url = parse_url(input);
        ASSERT_FALSE(url) << input << " parsed as " << ovela::url::href(*url);
        EXPECT_EQ(url.error(), error) << input;
    }
}

TEST(Failures, AnOpaqueBaseAdmitsOnlyAFragment) {
    auto base = parse_url("mailto:someone@ovela.ir");
    ASSERT_TRUE(base);
    EXPECT_FALSE(parse_url("other", &*base));
    auto with_fragment = parse_url("#part", &*base);
    ASSERT_TRUE(with_fragment);
    EXPECT_EQ(ovela::url::href(*with_fragment), "mailto:someone@ovela.ir#part");
}

}  // namespace

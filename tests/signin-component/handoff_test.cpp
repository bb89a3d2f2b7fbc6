/*
 * Checks, by tables of input and expected text, how an address is cut down to a path on its own
 * origin, how a value is escaped for a query, and how both meet in the session address. The last
 * test hands the result of next_path to session_url, which does the escaping itself, so callers
 * pass ticket and path raw.
 */
#include "shared-signin/src/url/handoff.hpp"

#include <gtest/gtest.h>

namespace ovela::signin {
namespace {

TEST(NextPath, MakesASameOriginPath) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://lexmora.ovela.io/app/lexmora?standalone=1&sv=1.1.0.13",
         "/app/lexmora?standalone=1&sv=1.1.0.13"},
        {"https://lexmora.ovela.io", "/"},
        {"https://lexmora.ovela.io?a=1", "/?a=1"},
        {"https://lexmora.ovela.io#top", "/#top"},
        {"", "/"},
        {"   ", "/"},
        {"word", "/"},
        {"app/lexmora/x", "/lexmora/x"},
        {"/app/lexmora", "/app/lexmora"},
        {"https://lexmora.ovela.io//evil.example/x", "/evil.example/x"},
        {"////evil.example", "/evil.example"},
        {"//", "/"},
        {"/", "/"},
        {"/app?next=https://other.example/p", "/p"},
        {" \t\nhttps://h/p?q \r\n", "/p?q"},
        // U+00A0 and U+3000 are white space too; U+00E9 is kept.
        {"\xC2\xA0https://h/\xC3\xA9t\xC3\xA9\xE3\x80\x80", "/\xC3\xA9t\xC3\xA9"},
        {"https://h:8443/a#f?x", "/a#f?x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(next_path(c.in), c.out);
    }
}

TEST(PercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"a b/c", "a%20b%2Fc"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"*'()", "%2A%27%28%29"},
        {"?&=%+", "%3F%26%3D%25%2B"},
        {"\xC3\xA9", "%C3%A9"},
        {"\n\x7F", "%0A%7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percent_encode(c.in), c.out);
    }
}

TEST(SessionUrl, BuildsTheHandOffAddressOfTheStartAddress) {
    const std::string origin = "https://lexmora.ovela.io";
    const std::string url = session_url(
        origin, "tick/et+16bytes==", next_path(origin + "/app/lexmora?standalone=1&sv=1.1.0.13"));
    // The path's own ?, = and & are escaped, so its sv stays inside next instead of becoming a
    // parameter of the session address.
    EXPECT_EQ(url,
              "https://lexmora.ovela.io/api/sso/session?ticket=tick%2Fet%2B16bytes%3D%3D"
              "&next=%2Fapp%2Flexmora%3Fstandalone%3D1%26sv%3D1.1.0.13");
    EXPECT_EQ(session_url(origin, "", ""),
              "https://lexmora.ovela.io/api/sso/session?ticket=&next=");
}

}  // namespace
}  // namespace ovela::signin

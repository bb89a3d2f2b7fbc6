// A host that opens "[" and never closes it once sent the pattern compiler's scan for named
// groups to the position before the host (found by fuzzing). It must be refused as the
// unclosed address it is, whatever follows the bracket.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/pattern.hpp"

namespace ovela::url {
namespace {

TEST(UrlPatternFindings, HostWithAnUnclosedBracketIsRefused) {
    const std::string cases[] = {
        "https://[",      "https://[::1",    "https://[::1:8443/app",
        "https://[a:b?q", "https://[a:name", "*://[fe80::1:zone/x",
    };
    for (const auto& text : cases) {
        const auto compiled = compile_url_pattern(text);
        ASSERT_FALSE(compiled.has_value()) << text;
        EXPECT_NE(compiled.error().find("(IPv6-unclosed)"), std::string::npos)
            << text << ": " << compiled.error();
    }
    // The fuzzer's own input, with a scheme that is not special.
    EXPECT_FALSE(compile_url_pattern("Yb://[\xd3[ss?P/A").has_value());
}

}  // namespace
}  // namespace ovela::url

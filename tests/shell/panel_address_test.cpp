// Whether an address is on the panel: https on the panel's host, the port aside.
#include "src/main/panel_address.hpp"

#include <gtest/gtest.h>

#include "config/settings.hpp"

namespace ovela::shell {
namespace {

// On a parse failure this marks the test as failed but returns an empty Url, so the remaining rows
// still run and an empty result is never dereferenced.
url::Url parsed(const char* text) {
    auto result = url::parse_url(text);
    EXPECT_TRUE(result) << text;
    return result ? *result : url::Url{};
}

// The first address is the one judged; the second only supplies the host to compare. Hosts must
// match whole: sub.p.example and p.example.evil both contain p.example and are refused.
TEST(PanelAddress, HttpsOnThePanelHostWhateverThePort) {
    const struct {
        const char* address;
        const char* panel;
        bool on_panel;
    } cases[] = {
        {"https://p.example/app/x?y=1#z", "https://p.example/app/lexmora", true},
        {"https://P.EXAMPLE/", "https://p.example/", true},  // the parser lower-cases hosts
        {"https://p.example:8443/", "https://p.example/", true},
        {"https://p.example/", "https://p.example:8443/", true},
        {"https://user:pw@p.example/", "https://p.example/", true},
        {"http://p.example/", "https://p.example/", false},
        {"wss://p.example/", "https://p.example/", false},
        {"https://q.example/", "https://p.example/", false},
        {"https://sub.p.example/", "https://p.example/", false},
        {"https://p.example.evil/", "https://p.example/", false},
        {"https://127.0.0.1/", "https://127.0.0.1:41443/", true},
        {"https://p.example/", "mailto:p.example", false},  // a panel address without a host
        {"https://p.example/", "http://p.example/", true},  // only the address must be https
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " on " + c.panel);
        EXPECT_EQ(is_panel_https(parsed(c.address), parsed(c.panel)), c.on_panel);
    }
}

TEST(PanelAddress, TheBuiltInPanelAddressParsedOnce) {
    const auto& panel = parsed_panel_address();
    ASSERT_TRUE(panel.has_value());
    // This holds only if the configured address is already written as the parser serialises it; a
    // capital in its host, for example, would come back in lower case.
    EXPECT_EQ(url::href(*panel), config::panel_address());
    // The same object on a second call shows that the parsed result is kept, not built again.
    EXPECT_EQ(&parsed_panel_address(), &panel);
    EXPECT_TRUE(is_panel_https(*panel, *panel));
}

}  // namespace
}  // namespace ovela::shell

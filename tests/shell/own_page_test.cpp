/*
 * Checks which web view calls count as coming from the app's own page. The answer depends on both
 * the web view's label and the address of the page, and the calls run in sequence so that a
 * remembered answer would show up.
 */
#include "src/main/own_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.hpp"

namespace ovela::shell {
namespace {

fw::Caller caller(std::string label, std::string address) {
    fw::Caller c;
    c.webview_label = std::move(label);
    c.page_address = std::move(address);
    return c;
}

// One after the other from the same thread, as calls arrive: an answer kept for one address
// must never stand for the next.
TEST(OwnPage, EachCallIsJudgedByItsOwnAddress) {
    // Addresses are built from the configured host, so the table follows the settings. Gluing
    // "EXAMPLE" in front of the host catches a comparison that looks only at how the host ends.
    const std::string panel = config::panel_address();
    const std::string host = config::build_settings().panel_host;
    const struct {
        std::string label, address;
        bool own;
    } calls[] = {
        {"main", panel, true},
        {"main", panel, true},
        {"main", "https://" + host + "/other/path?x#y", true},
        {"main", "http://" + host + "/app/lexmora", false},
        {"main", "https://evil.example/app/lexmora", false},
        {"main", "https://" + host + ".evil.example/", false},
        {"main", "https://" + host + "/app/lexmora", true},
        {"settings", panel, false},
        {"main", panel, true},
        {"main", "https://EXAMPLE" + host + "/", false},
        {"main", "not an address", false},
        {"main", "", false},
        {"main", panel, true},
    };
    // The panel address returns after refused ones, so a refusal carried over would fail just as
    // an acceptance would.
    for (const auto& call : calls)
        EXPECT_EQ(is_own_page(caller(call.label, call.address)), call.own)
            << call.label << " " << call.address;
}

}  // namespace
}  // namespace ovela::shell

#include "src/main/own_page.hpp"

#include <optional>
#include <string>

#include "config/settings.hpp"
#include "framework/url/url.hpp"

namespace ovela::shell {
namespace {

// The panel address is a constant of the build: its host is worked out once.
const std::optional<std::string>& panel_host() {
    static const std::optional<std::string> host = [] {
        auto panel = url::parse_url(config::panel_address());
        return panel ? panel->host : std::nullopt;
    }();
    return host;
}

bool page_on_panel_host(const std::string& address) {
    const auto& panel = panel_host();
    if (!panel) return false;
    auto here = url::parse_url(address);
    if (!here) return false;
    return here->scheme == "https" && here->host && *here->host == *panel;
}

}  // namespace

bool is_own_page(const fw::Caller& caller) {
    // The cheap test first: most callers that fail it need no address parsed at all.
    if (caller.webview_label != "main") return false;
    // A page calls in runs from one address: the last answer of this thread is kept, so that
    // such a run parses its address once. The answer depends on the address alone.
    struct Last {
        std::string address;
        bool own = false;
        bool valid = false;
    };
    thread_local Last last;
    if (!last.valid || last.address != caller.page_address) {
        last.own = page_on_panel_host(caller.page_address);
        last.address = caller.page_address;
        last.valid = true;
    }
    return last.own;
}

}  // namespace ovela::shell

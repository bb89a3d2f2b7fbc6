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

}  // namespace

bool is_own_page(const fw::Caller& caller) {
    // The cheap test first: most callers that fail it need no address parsed at all.
    if (caller.webview_label != "main") return false;
    const auto& panel = panel_host();
    if (!panel) return false;
    auto here = url::parse_url(caller.page_address);
    if (!here) return false;
    return here->scheme == "https" && here->host && *here->host == *panel;
}

}  // namespace ovela::shell

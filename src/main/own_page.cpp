#include "src/main/own_page.hpp"

#include "framework/url/url.hpp"
#include "src/main/panel_address.hpp"

namespace ovela::shell {

bool is_own_page(const fw::Caller& caller) {
    // The cheap test first: most callers that fail it need no address parsed at all.
    if (caller.webview_label != "main") return false;
    const auto& panel = parsed_panel_address();
    if (!panel) return false;
    auto here = url::parse_url(caller.page_address);
    if (!here) return false;
    return is_panel_https(*here, *panel);
}

}  // namespace ovela::shell

#include "src/main/own_page.hpp"

#include "config/settings.hpp"
#include "framework/url/url.hpp"

namespace ovela::shell {

bool is_own_page(const fw::Caller& caller) {
    auto panel = url::parse_url(config::panel_address());
    if (!panel) return false;
    auto here = url::parse_url(caller.page_address);
    if (!here) return false;
    return here->scheme == "https" && here->host && panel->host && *here->host == *panel->host &&
           caller.webview_label == "main";
}

}  // namespace ovela::shell

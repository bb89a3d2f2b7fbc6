#include "src/main/own_page.hpp"

#include <optional>
#include <string>

#include "src/main/panel_address.hpp"
#include "url/url.hpp"

namespace ovela::shell {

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
        const auto& panel = parsed_panel_address();
        const auto here = url::parse_url(caller.page_address);
        last.own = panel && here && is_panel_https(*here, *panel);
        last.address = caller.page_address;
        last.valid = true;
    }
    return last.own;
}

}  // namespace ovela::shell

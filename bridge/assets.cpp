#include "bridge/assets.hpp"

#include <nlohmann/json.hpp>

#include "config/settings.hpp"

namespace ovela::shell {

namespace embedded {
extern const std::string_view bridge_js;
extern const std::string_view offline_html;
}  // namespace embedded

namespace {
// Quotes included, so the unfilled script is still valid JavaScript.
constexpr std::string_view domain_placeholder = "\"@OVELA_PLATFORM_DOMAIN@\"";
}  // namespace

std::string_view bridge_script_template() { return embedded::bridge_js; }

std::string_view offline_page_template() { return embedded::offline_html; }

std::string make_bridge_script(std::string_view platform_domain) {
    // ASCII-only JSON: every quote, backslash, control and non-ASCII character comes out
    // escaped, and invalid UTF-8 as U+FFFD, so the domain can only ever be one string value.
    const std::string literal = nlohmann::json(std::string(platform_domain))
                                    .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string script(embedded::bridge_js);
    if (const auto at = script.find(domain_placeholder); at != std::string::npos)
        script.replace(at, domain_placeholder.size(), literal);
    return script;
}

const std::string& BRIDGE_SCRIPT() {
    static const std::string script = make_bridge_script(config::build_settings().platform_domain);
    return script;
}

}  // namespace ovela::shell

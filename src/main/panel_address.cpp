#include "src/main/panel_address.hpp"

#include "config/settings.hpp"

namespace ovela::shell {

bool is_panel_https(const url::Url& address, const url::Url& panel) {
    return address.scheme == "https" && address.host && panel.host && *address.host == *panel.host;
}

const std::optional<url::Url>& parsed_panel_address() {
    static const std::optional<url::Url> panel = [] {
        auto parsed = url::parse_url(config::panel_address());
        return parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt;
    }();
    return panel;
}

}  // namespace ovela::shell

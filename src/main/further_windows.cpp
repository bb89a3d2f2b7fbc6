#include "src/main/further_windows.hpp"

#include <algorithm>

#include "bridge/assets.hpp"
#include "config/settings.hpp"
#include "framework/args.hpp"
#include "framework/url/url.hpp"
#include "src/main/init_script.hpp"
#include "src/main/panel_address.hpp"

namespace ovela::shell {
namespace {

constexpr std::size_t MAX_LABEL = 48;
constexpr std::string_view FALLBACK_LABEL = "ovela-game";

bool label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Lower bound first, then upper bound.
double limited(std::optional<double> wanted, double fallback, double low, double high) {
    return std::min(std::max(wanted.value_or(fallback), low), high);
}

}  // namespace

std::string sanitize_window_label(std::optional<std::string_view> label) {
    std::string kept;
    // Bytes of non-ASCII characters are never label characters, so walking bytes drops them
    // whole.
    for (char c : label.value_or(FALLBACK_LABEL)) {
        if (kept.size() == MAX_LABEL) break;
        if (label_char(c)) kept.push_back(c);
    }
    if (kept.empty()) return std::string(FALLBACK_LABEL);
    return kept;
}

fw::WindowSpec build_further_window_spec(const FurtherWindowWish& wish,
                                         std::string_view panel_address_serialised,
                                         std::string_view bridge_script) {
    fw::WindowSpec spec;
    spec.label = wish.label;
    spec.content_kind = fw::WindowSpec::Content::External;
    spec.content = wish.address;
    spec.title = wish.title.value_or(std::string(default_window_title));
    spec.width = limited(wish.width, 1280, 480, 7680);
    spec.height = limited(wish.height, 800, 360, 4320);
    spec.focused = true;
    spec.init_scripts.push_back(init_script(panel_address_serialised, std::nullopt, bridge_script));
    return spec;
}

fw::CommandResult open_further_window(const fw::Request& request, std::string_view panel_address,
                                      std::string_view bridge_script) {
    if (request.app == nullptr) return std::unexpected(std::string("no application handle"));
    auto address = fw::required_arg<std::string>(request, "url");
    if (!address) return std::unexpected(address.error());
    auto width = fw::optional_arg<double>(request, "width");
    if (!width) return std::unexpected(width.error());
    auto height = fw::optional_arg<double>(request, "height");
    if (!height) return std::unexpected(height.error());
    auto label = fw::optional_arg<std::string>(request, "label");
    if (!label) return std::unexpected(label.error());
    auto title = fw::optional_arg<std::string>(request, "title");
    if (!title) return std::unexpected(title.error());

    auto panel = url::parse_url(panel_address);
    if (!panel) return std::unexpected(std::string("ovela_open_window: no panel address"));
    auto wanted = url::parse_url(*address);
    if (!wanted) return std::unexpected(std::string("ovela_open_window: bad address"));
    if (!is_panel_https(*wanted, *panel))
        return std::unexpected(std::string("ovela_open_window: foreign host refused"));

    fw::App& app = *request.app;
    std::string window_label =
        sanitize_window_label(*label ? std::optional<std::string_view>(**label) : std::nullopt);

    if (auto open = app.window_by_label(window_label)) {
        (void)open->show();
        (void)open->set_focus();
        return fw::Json(nullptr);
    }

    FurtherWindowWish wish{url::href(*wanted), *width, *height, std::move(window_label),
                           std::move(*title)};
    auto built =
        app.build_window(build_further_window_spec(wish, url::href(*panel), bridge_script));
    if (!built) return std::unexpected(built.error());
    (void)(*built)->set_focus();
    return fw::Json(nullptr);
}

asio::awaitable<fw::CommandResult> ovela_open_window(fw::Request request) {
    co_return open_further_window(request, config::panel_address(), BRIDGE_SCRIPT());
}

}  // namespace ovela::shell

#pragma once
// Further panel windows: opened by the page on the panel host, or brought forward by label.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/window.hpp"

namespace ovela::shell {

// The title of a further window when the page gives none.
inline constexpr std::string_view default_window_title = "پلتا";

// At most 48 of label's ASCII letters, digits, "_" and "-", in order; "ovela-game" when the
// label is absent or nothing of it is kept.
std::string sanitize_window_label(std::optional<std::string_view> label);

// What the page asked for, after the checks.
struct FurtherWindowWish {
    std::string address;  // the serialised address to load
    std::optional<double> width, height;
    std::string label;  // already sanitised
    std::optional<std::string> title;
};

// The new window: its size limited, its title, focus and init script (the panel address as a
// page global, then bridge_script).
fw::WindowSpec build_further_window_spec(const FurtherWindowWish& wish,
                                         std::string_view panel_address_serialised,
                                         std::string_view bridge_script);

// The body of ovela_open_window against a given panel address and bridge script.
fw::CommandResult open_further_window(const fw::Request& request, std::string_view panel_address,
                                      std::string_view bridge_script);

// Arguments: the application, `url`, `width`, `height`, `label`, `title`.
asio::awaitable<fw::CommandResult> ovela_open_window(fw::Request request);

}  // namespace ovela::shell

#pragma once
// The initialization script of a panel window: the page globals, then the bridge script.
#include <optional>
#include <string>
#include <string_view>

namespace ovela::shell {

// Text as a double-quoted JavaScript string literal: quote and backslash behind a backslash,
// \t \r \n \0, every other control, non-printable or grapheme-extending character as \u{hex},
// everything else (apostrophe and printable non-ASCII letters included) as itself.
// Invalid UTF-8 is written as U+FFFD.
std::string quoted_js_literal(std::string_view text);

// A window's initialization script: "window.__OV_PANEL_URL=" and panel_url as a literal, then,
// when boot_lang is given (the main window), ";\nwindow.__OV_BOOT_LANG=" and boot_lang as a
// literal; then ";\n" and bridge_script.
std::string init_script(std::string_view panel_url, std::optional<std::string_view> boot_lang,
                        std::string_view bridge_script);

}  // namespace ovela::shell

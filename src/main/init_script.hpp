#pragma once
#include <string>
#include <string_view>

namespace ovela::shell {

// Text as a double-quoted JavaScript string literal: quote and backslash behind a backslash,
// \t \r \n \0, every other control, non-printable or grapheme-extending character as \u{hex},
// everything else (apostrophe and printable non-ASCII letters included) as itself.
// Invalid UTF-8 is written as U+FFFD.
std::string quoted_js_literal(std::string_view text);

// The main window's initialization script: the two page globals, then the bridge script.
std::string main_init_script(std::string_view start_address, std::string_view boot_lang,
                             std::string_view bridge_script);

}  // namespace ovela::shell

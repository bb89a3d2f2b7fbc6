#pragma once
// The page bridge script and the offline page, built into the program.
#include <string>
#include <string_view>

namespace ovela::shell {

// The bridge script as written, with the platform domain still a placeholder.
std::string_view bridge_script_template();

// The bridge script with platform_domain written in as a JSON string literal.
std::string make_bridge_script(std::string_view platform_domain);

// The finished bridge script for this build's platform domain, made once on first use.
const std::string& BRIDGE_SCRIPT();

// The offline page with its fields {0} (display name), {1} (status line) and {2} (the body of
// the retry address's string literal) still open.
std::string_view offline_page_template();

}  // namespace ovela::shell

#pragma once
// The one wildcard match of the system, for window and web-view label globs and for the parts
// of a URL pattern.
#include <string_view>

namespace ovela::url {

// "*" stands for any run of characters, the empty run included; every other character for
// itself, case counting; the whole text must match.
bool glob_matches(std::string_view glob, std::string_view text);

}  // namespace ovela::url

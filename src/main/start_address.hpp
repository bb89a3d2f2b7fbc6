#pragma once
#include <span>
#include <string>
#include <string_view>

namespace ovela::shell {

// args is the whole command line, the program path first. Answers the first argument, byte for
// byte, when it parses as an https address whose host is the panel address's host; else
// panel_address. An argument that is not valid UTF-8 is no address.
std::string choose_start_address(std::span<const std::string> args, std::string_view panel_address);

}  // namespace ovela::shell

#pragma once
#include <span>
#include <string>
#include <string_view>

namespace ovela::shell {

// args is the whole command line, the program path first. Answers the first argument, byte for
// byte, when it parses as an https address whose host is the panel address's host; else
// panel_address. An argument that is not valid UTF-8 is no address.
std::string choose_start_address(std::span<const std::string> args, std::string_view panel_address);

// Whether the window opens address as a web page (and the main window gets its offline page)
// rather than the local placeholder page: the address begins with "http" as the URL parser
// reads it. One that parses is judged by its scheme, so by the same reading that accepted a
// start address: past leading and trailing blanks and control bytes, without the tabs and line
// breaks inside it, in either letter case. One that does not parse is judged by its text past
// the leading blanks and control bytes.
bool begins_with_http(std::string_view address);

}  // namespace ovela::shell

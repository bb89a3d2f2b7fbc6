#pragma once
// The page the main window shows in place of a failed load: the display name, a short
// explanation, the web error status, and a retry of the start address every 10 seconds.
#include <string>
#include <string_view>

#include "framework/window.hpp"

namespace ovela::shell {

// "&" -> "&amp;", then "<", ">" and the double quote; the apostrophe stays.
std::string escape_html(std::string_view text);

// The body of a double-quoted JavaScript string literal that yields text exactly and can
// never end the script element it sits in: "<", ">", "&", both quotes, the backslash,
// U+2028, U+2029 and every control character are written as \uXXXX.
std::string js_string_body(std::string_view text);

// "کدِ خطا · error " followed by status as a signed decimal number.
std::string offline_status_line(int status);

// The offline page with its three fields filled: the visible texts HTML-escaped, the retry
// address as a script string that loads start_address as it is.
std::string fill_offline_page(std::string_view display_name, int status,
                              std::string_view start_address);

// Switches the engine's own error page off and shows a fresh offline page after every failed
// navigation of view except a cancelled one (status 14). view must outlive its handlers.
void install_offline_page_hook(fw::NativeWebView& view, std::string display_name,
                               std::string start_address);

}  // namespace ovela::shell

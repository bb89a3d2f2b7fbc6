#pragma once
// The bridge's argument reader. Every error names the key and the command:
//   "invalid args `KEY` for command `NAME`: DETAIL"
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command.hpp"

namespace ovela::fw {

// T is one of std::string, std::string_view (required_arg only: a view into the request's
// arguments, valid while they are untouched; for long texts), double (any JSON number),
// std::uint64_t (a non-negative integer), bool. An absent key fails; null counts as absent.
template <class T>
std::expected<T, std::string> required_arg(const Request& request, std::string_view key);

// Absent or null: std::nullopt.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const Request& request,
                                                          std::string_view key);

// The window that holds the calling web view, or "current webview is not a WebviewWindow".
std::expected<std::shared_ptr<Window>, std::string> calling_window(const Request& request);

}  // namespace ovela::fw

#pragma once
// The one write-everything loop.
#include <expected>
#include <string_view>

namespace ovela::base {

// Writes every byte to fd: a short write is continued, an interrupted one retried. The error
// (errno) of the first write that fails; a write that takes nothing counts as EIO, so that a
// descriptor that never takes a byte cannot keep the loop spinning.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace ovela::base

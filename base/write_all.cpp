/*
 * Offers the whole remainder to ::write and drops what was taken until nothing is left; empty
 * input succeeds without a call.
 */
#include "base/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ovela::base {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return std::unexpected(EIO);
        // With 4 of 10 bytes taken, the next pass offers the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace ovela::base

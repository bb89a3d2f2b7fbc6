/*
 * Moving, dropping and closing all change fd_ before ::close runs, so the destructor that follows
 * an explicit close() finds -1 and does nothing.
 */
#include "base/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ovela::base {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int unique_fd::release() noexcept { return std::exchange(fd_, -1); }

void unique_fd::reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old < 0) return;
    const int saved_errno = errno;
    (void)::close(old);
    errno = saved_errno;
}

std::expected<void, int> unique_fd::close() noexcept {
    const int old = release();
    // Holding no descriptor counts as success, so a second call returns no error.
    if (old < 0 || ::close(old) == 0) return {};
    return std::unexpected(errno);
}

}  // namespace ovela::base

#include "shared-signin/device_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "shared-signin/detail/dir_check.hpp"
#include "shared-signin/detail/fd.hpp"

namespace ovela::signin {

namespace {

constexpr auto STALE_AFTER = std::chrono::seconds(20);
constexpr auto RETRY_SLEEP = std::chrono::milliseconds(40);

// A lock file counts as stale only when it was last written more than 20 s ago; a file whose
// metadata cannot be read, or that is dated in the future, counts as fresh.
bool is_stale(const std::filesystem::path& lock_path) {
    struct stat st {};
    if (::stat(lock_path.c_str(), &st) != 0) return false;
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    // Compared as seconds and nanoseconds: a date far ahead (past 2262) would overflow a
    // nanosecond count and could pass for an old file. Stale: written before now - 20 s.
    const auto limit_sec = now.tv_sec - static_cast<time_t>(STALE_AFTER.count());
    const auto& written = st.st_mtim;
    return written.tv_sec < limit_sec ||
           (written.tv_sec == limit_sec && written.tv_nsec < now.tv_nsec);
}

}  // namespace

DeviceLock::DeviceLock(std::filesystem::path lock_path)
    : lock_path_(std::move(lock_path)), held_(true) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : lock_path_(std::move(other.lock_path_)), held_(std::exchange(other.held_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release_device_lock(*this);
        lock_path_ = std::move(other.lock_path_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

void release_device_lock(DeviceLock& lock) {
    if (!lock.held_) return;
    ::unlink(lock.lock_path_.c_str());
    lock.held_ = false;
}

std::expected<DeviceLock, LockError> acquire_device_lock(const SigninDir& dir,
                                                         std::chrono::nanoseconds wait) {
    if (auto made = detail::make_signin_dir(dir); !made)
        return std::unexpected(LockError{LockError::Io, made.error()});
    auto lock_path = dir.path / "device.lock";
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        detail::UniqueFd fd(
            ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd) {
            // The process id is informative only: a failed write still holds the lock.
            (void)detail::write_all(fd.get(), std::to_string(::getpid()) + "\n");
            return DeviceLock(std::move(lock_path));
        }
        if (errno != EEXIST)
            return std::unexpected(
                LockError{LockError::Io, std::string("cannot create the lock file: ") +
                                             std::generic_category().message(errno)});
        if (is_stale(lock_path) && ::unlink(lock_path.c_str()) == 0) continue;
        if (std::chrono::steady_clock::now() - start >= wait)
            return std::unexpected(LockError{LockError::Busy, {}});
        std::this_thread::sleep_for(RETRY_SLEEP);
    }
}

}  // namespace ovela::signin

#pragma once
// The device lock: exclusive creation of dir/"device.lock" serialises every change of the shared
// record across the platform's shells (and between operations of one process).
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "shared-signin/signin_dir.hpp"

namespace ovela::signin {

struct LockError {
    enum Kind { Busy, Io };
    Kind kind = Busy;
    std::string text;  // for Io; every caller treats both kinds as "busy" and drops it
};

// Guard of one held lock; the file is deleted when the guard goes out of scope.
class DeviceLock {
  public:
    DeviceLock() = default;
    explicit DeviceLock(std::filesystem::path lock_path);
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    const std::filesystem::path& lock_path() const { return lock_path_; }
    bool held() const { return held_; }

  private:
    friend void release_device_lock(DeviceLock& lock);
    std::filesystem::path lock_path_;
    bool held_ = false;
};

// The wait every caller uses.
inline constexpr std::chrono::nanoseconds LOCK_WAIT = std::chrono::seconds(3);

// Creates dir (0700, with parents; checked as its origin requires), then tries to create
// device.lock exclusively: a file older than 20 s is deleted and the creation retried at once; a
// fresh one is retried every 40 ms until `wait` has passed since the first attempt (Busy). A
// directory that cannot be made or used, or another creation failure, gives Io.
std::expected<DeviceLock, LockError> acquire_device_lock(const SigninDir& dir,
                                                         std::chrono::nanoseconds wait);

// Deletes the file when held (a failure is ignored); does nothing otherwise.
void release_device_lock(DeviceLock& lock);

}  // namespace ovela::signin

#pragma once
// The one owner of a file descriptor.
#include <expected>

namespace ovela::base {

// Owns one descriptor (or none: -1) and closes it when dropped. Move-only.
class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) noexcept : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept;

    // Closes the descriptor held (if any) and takes fd. errno is kept as it was, so that
    // dropping a descriptor on an error path never changes the error being reported.
    void reset(int fd = -1) noexcept;

    // Closes now and says how that went (errno): a delayed write error shows only here.
    // Linux frees the descriptor even when close fails, so it is never tried again.
    std::expected<void, int> close() noexcept;

  private:
    int fd_ = -1;
};

}  // namespace ovela::base

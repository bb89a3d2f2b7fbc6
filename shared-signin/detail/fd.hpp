#pragma once
// The component's one owner of a file descriptor and its one write-everything loop.
#include <string_view>
#include <utility>

namespace ovela::signin::detail {

// Owns one descriptor (or none: -1) and closes it when dropped.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { (void)close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now; false when close reported an error (a delayed write error shows only there).
    bool close();

  private:
    int fd_ = -1;
};

// Writes every byte: a short write is continued, an interrupted one retried. false (errno set)
// on the first failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace ovela::signin::detail

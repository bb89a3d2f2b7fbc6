#pragma once
// The sign-in directory is trusted only when it is a real directory of this user: one owned by
// another user, or a symlink, could let someone else hold the lock or forge the sign-out stamp.
#include <expected>
#include <filesystem>
#include <string>

namespace ovela::signin::detail {

// Creates dir and its missing parents owner-only (0700); then checks it as usable_signin_dir.
std::expected<void, std::string> make_signin_dir(const std::filesystem::path& dir);

// True when dir is a directory (not a symlink) owned by this process's effective user.
bool usable_signin_dir(const std::filesystem::path& dir);

}  // namespace ovela::signin::detail

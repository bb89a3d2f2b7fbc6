#pragma once
// How far the sign-in directory is trusted depends on where it came from. One the user names
// (OVELA_SIGNIN_DIR) is theirs to choose, links included: it only has to be a directory. One the
// shell derives may lie in a temporary directory that every user shares, so it is used only as
// a real directory (not a link) of this user that no one else may write: otherwise someone else
// could hold the lock or forge the sign-out stamp.
#include <expected>
#include <string>

#include "shared-signin/detail/fd.hpp"
#include "shared-signin/signin_dir.hpp"

namespace ovela::signin::detail {

// Creates dir.path and its missing parents owner-only (0700); then checks it as open_signin_dir.
std::expected<void, std::string> make_signin_dir(const SigninDir& dir);

// The directory, opened to work relative to it (the *at calls), when its origin allows its use.
std::expected<UniqueFd, std::string> open_signin_dir(const SigninDir& dir);

}  // namespace ovela::signin::detail

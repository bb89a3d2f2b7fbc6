/*
 * Creates the sign-in directory and opens it as a descriptor, judging it by its origin. Creation
 * ends in the same open and checks, so a directory that already existed is held to the same rules
 * as a new one. Errors come back as text.
 */
#include "shared-signin/detail/dir_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ovela::signin::detail {

namespace {

std::string os_text(int error) { return std::generic_category().message(error); }

bool derived_dir_is_ours(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::expected<void, std::string> make_signin_dir(const SigninDir& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir.path) {
        partial /= part;
        // For /a/b/ the parts are "/", "a", "b" and an empty one, so only /a and /a/b reach mkdir.
        if (part.empty() || part == "/" || part == "." || part == "..") continue;
        // EEXIST passes whatever the entry is; a plain file in the way fails at a later step.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("cannot create the sign-in directory: " + os_text(errno));
    }
    auto opened = open_signin_dir(dir);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

std::expected<UniqueFd, std::string> open_signin_dir(const SigninDir& dir) {
    const bool derived = dir.origin == SigninDir::Origin::Derived;
    std::string path = dir.path.string();
    // A trailing "/" would make the final component be followed even with O_NOFOLLOW.
    if (derived)
        while (path.size() > 1 && path.back() == '/') path.pop_back();
    // O_PATH: a directory without read permission still serves for openat and renameat.
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (derived ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        // With O_DIRECTORY and O_NOFOLLOW a link as the final component fails here, as does a
        // plain file.
        if (derived && (errno == ELOOP || errno == ENOTDIR))
            return std::unexpected(
                std::string("the sign-in directory is not a directory of this user"));
        return std::unexpected("cannot open the sign-in directory: " + os_text(errno));
    }
    // Checking the descriptor, not the path, ties the answer to the very directory the caller
    // gets, even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected("cannot open the sign-in directory: " + os_text(errno));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(std::string("the sign-in directory is not a directory"));
    if (derived && !derived_dir_is_ours(st))
        return std::unexpected(
            std::string("the sign-in directory is not a directory of this user"));
    return fd;
}

}  // namespace ovela::signin::detail

#include "shared-signin/detail/dir_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ovela::signin::detail {

std::expected<void, std::string> make_signin_dir(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(std::string("cannot create the sign-in directory: ") +
                                   std::generic_category().message(errno));
    }
    if (!usable_signin_dir(dir))
        return std::unexpected(
            std::string("the sign-in directory is not a directory of this user"));
    return {};
}

bool usable_signin_dir(const std::filesystem::path& dir) {
    // A trailing "/" would make lstat follow a final symlink.
    std::string path = dir.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace ovela::signin::detail

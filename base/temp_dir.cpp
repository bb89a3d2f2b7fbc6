/*
 * Reads the environment afresh on every call, so a later change to TMPDIR counts.
 */
#include "base/temp_dir.hpp"

#include <cstdlib>

namespace ovela::base {

std::filesystem::path temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && *dir != '\0') return dir;
    return "/tmp";
}

}  // namespace ovela::base

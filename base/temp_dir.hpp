#pragma once
// The one lookup of the temporary directory.
#include <filesystem>

namespace ovela::base {

// TMPDIR when it is set and not empty, else "/tmp"; whether or not it exists.
std::filesystem::path temp_dir();

}  // namespace ovela::base

#pragma once
// The stored record's values the sign-in tests use, and a private temporary directory.
#include <string>

#include "tests/support/temp_dir.hpp"

namespace ovela::flows_test {

inline const std::string USER = "user_1";
inline const std::string TOKEN = "stored-refresh-token-0123456789";
inline const std::string NEW_TOKEN = "rotated.refresh/token+0123456789=";

using test::TempDir;

}  // namespace ovela::flows_test

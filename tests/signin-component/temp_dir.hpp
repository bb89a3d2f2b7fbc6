#pragma once
// The sign-in component's tests name the shared temporary directory in their own namespace.
#include "tests/support/temp_dir.hpp"

namespace ovela::signin::test {

using ovela::test::TempDir;

}  // namespace ovela::signin::test

/*
 * Checks temp_dir against the TMPDIR variable: a non-empty value comes back unchanged, while an
 * empty or unset one gives /tmp.
 */
#include "base/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace ovela::base {
namespace {

TEST(TempDir, IsTmpdirWhenSetAndNotEmptyElseTmp) {
    // The environment is shared by the whole process, so the old value is copied before the loop
    // overwrites it and put back at the end.
    std::optional<std::string> saved;
    if (const char* old = ::getenv("TMPDIR")) saved = old;
    struct Case {
        const char* tmpdir;  // nullptr: unset
        const char* dir;
    };
    const Case cases[] = {
        {"/var/tmp-x", "/var/tmp-x"},
        {"relative/dir", "relative/dir"},  // taken as it is, not checked
        {"", "/tmp"},
        {nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        EXPECT_EQ(temp_dir(), c.dir) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ovela::base

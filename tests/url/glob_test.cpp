// The wildcard match of label globs and URL pattern parts.
#include "framework/url/glob.hpp"

#include <gtest/gtest.h>

namespace ovela::url {
namespace {

TEST(GlobMatches, StarIsAnyRunEverythingElseItselfWholeTextCaseCounting) {
    struct Glob {
        const char* glob;
        const char* text;
        bool matches;
    };
    const Glob globs[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "mai", false},
        {"main", "mainx", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a-*", "a-", true},
        {"a-*", "a", false},
        {"*-x", "-x", true},
        {"*-x", "a-x-y", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc-", false},
        {"**", "z", true},
        {"", "", true},
        {"", "a", false},
        {"ovela-battle-*", "ovela-battle-", true},
    };
    for (const Glob& g : globs)
        EXPECT_EQ(glob_matches(g.glob, g.text), g.matches) << g.glob << " ~ " << g.text;
}

}  // namespace
}  // namespace ovela::url

// The switch, the mode selection and the sign-in log line: no display, no daemons.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "src/signin/enabled.hpp"
#include "src/signin/log.hpp"
#include "src/signin/modes.hpp"
#include "src/signin/text.hpp"

namespace ovela::shell {
namespace {

TEST(SharedSigninSwitch, OnlyAZeroAfterTrimmingTurnsItOff) {
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    // Unset and empty both leave the switch on, and so does anything but a single "0" after
    // trimming. The "\xff" stands in a literal of its own because "\xff0" would be read as one
    // longer hex escape.
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"0", false},
        {" 0 ", false},
        {"\t0\n", false},
        {"\u30000\u00a0", false},  // ideographic and no-break spaces
        {"00", true},
        {"false", true},
        {"1", true},
        {"0 0", true},
        {"\xff"
         "0",
         true},  // not UTF-8
        {"0\xc0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Each value is tested twice: passed directly, then through the environment variable.
        EXPECT_EQ(shared_signin_enabled_by(c.value), c.on);
        if (c.value)
            setenv("OVELA_SHARED_SIGNIN", c.value, 1);
        else
            unsetenv("OVELA_SHARED_SIGNIN");
        EXPECT_EQ(shared_signin_enabled(), c.on) << "read afresh at every call";
    }
    // The variable belongs to the whole process and would otherwise leak into later tests.
    unsetenv("OVELA_SHARED_SIGNIN");
}

TEST(TrimWhiteSpace, DropsUnicodeSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space("  a b \n"), "a b");
    EXPECT_EQ(trim_white_space("\u2003x\u2028"), "x");
    EXPECT_EQ(trim_white_space(" \t "), "");
    // A byte that is not valid UTF-8 is no white space: it is kept, while the blanks around it go.
    EXPECT_EQ(trim_white_space(" \xff "), "\xff");
    EXPECT_TRUE(trimmed_is_empty(""));
    EXPECT_FALSE(trimmed_is_empty(" . "));
}

TEST(SigninModeSelection, WholeArgumentsAnywhereStateWinning) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<SigninMode> mode;
    };
    // A switch counts only as an exact, case-sensitive argument: a value after "=", a stray blank
    // or a single dash spoils it. The first argument is examined like the others, and an empty
    // list selects nothing.
    const Case cases[] = {
        {{"/usr/bin/ovela-lexmora"}, std::nullopt},
        {{"/usr/bin/ovela-lexmora", "--ovela-signout"}, SigninMode::SignOut},
        {{"/usr/bin/ovela-lexmora", "https://x/", "--ovela-signout"}, SigninMode::SignOut},
        {{"/usr/bin/ovela-lexmora", "--ovela-signin-state"}, SigninMode::State},
        {{"p", "--ovela-signout", "--ovela-signin-state"}, SigninMode::State},
        {{"p", "--ovela-signin-state", "--ovela-signout"}, SigninMode::State},
        {{"--ovela-signout"}, SigninMode::SignOut},  // the program path itself
        {{"--ovela-signin-state", "x"}, SigninMode::State},
        {{"p", "--OVELA-SIGNOUT"}, std::nullopt},
        {{"p", "--ovela-signout=1"}, std::nullopt},
        {{"p", "--ovela-signout "}, std::nullopt},
        {{"p", " --ovela-signin-state"}, std::nullopt},
        {{"p", "--ovela-signin-state=yes"}, std::nullopt},
        {{"p", "--ovela-sign"}, std::nullopt},
        {{"p", "-ovela-signout"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(select_signin_mode(c.args), c.mode);
        // Only rows without a mode are run, because running the others would carry out the report
        // or the sign-out inside the test process.
        if (!c.mode) {
            EXPECT_EQ(run_signin_mode_if_requested(c.args), std::nullopt);
        }
    }
}

TEST(StreamWrites, SigninLogWithoutStandardErrorIsDropped) {
    ::testing::internal::CaptureStderr();
    signin_log("start: off");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ovela-signin] start: off\n");

    const int saved = dup(STDERR_FILENO);
    // Without a saved copy, standard error could not be restored after the close below.
    ASSERT_GE(saved, 0);
    close(STDERR_FILENO);
    signin_log("start: off");  // must neither fail nor reach another descriptor
    // Puts standard error back under its own number, so later output of the test run still
    // appears.
    ASSERT_EQ(dup2(saved, STDERR_FILENO), STDERR_FILENO);
    close(saved);
}

}  // namespace
}  // namespace ovela::shell

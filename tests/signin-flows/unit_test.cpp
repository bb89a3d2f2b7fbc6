// The switch, the mode selection and the stream writes: no display, no daemons.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "src/main/signin_modes.hpp"
#include "src/signin/enabled.hpp"
#include "src/signin/log.hpp"
#include "src/signin/text.hpp"

namespace ovela::shell {
namespace {

TEST(SharedSigninSwitch, OnlyAZeroAfterTrimmingTurnsItOff) {
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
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
        EXPECT_EQ(shared_signin_enabled_by(c.value), c.on);
        if (c.value)
            setenv("OVELA_SHARED_SIGNIN", c.value, 1);
        else
            unsetenv("OVELA_SHARED_SIGNIN");
        EXPECT_EQ(shared_signin_enabled(), c.on) << "read afresh at every call";
    }
    unsetenv("OVELA_SHARED_SIGNIN");
}

TEST(TrimWhiteSpace, DropsUnicodeSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space("  a b \n"), "a b");
    EXPECT_EQ(trim_white_space("\u2003x\u2028"), "x");
    EXPECT_EQ(trim_white_space(" \t "), "");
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
        if (!c.mode) {
            EXPECT_EQ(run_signin_mode_if_requested(c.args), std::nullopt);
        }
    }
}

TEST(StreamWrites, AMissingStreamOrAGoneReaderDropsTheLine) {
    // A closed descriptor.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    EXPECT_FALSE(write_to_stream(fds[1], "line\n"));
    close(fds[0]);

    // A pipe whose reader has gone: no SIGPIPE ends the process, none is left pending.
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_FALSE(write_to_stream(fds[1], "line\n"));
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    close(fds[1]);

    // A working pipe gets all of it.
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_TRUE(write_to_stream(fds[1], "whole line\n"));
    close(fds[1]);
    char buffer[64] = {};
    EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 11);
    EXPECT_STREQ(buffer, "whole line\n");
    close(fds[0]);
}

TEST(StreamWrites, SigninLogWithoutStandardErrorIsDropped) {
    ::testing::internal::CaptureStderr();
    signin_log("start: off");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ovela-signin] start: off\n");

    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    close(STDERR_FILENO);
    signin_log("start: off");  // must neither fail nor reach another descriptor
    ASSERT_EQ(dup2(saved, STDERR_FILENO), STDERR_FILENO);
    close(saved);
}

}  // namespace
}  // namespace ovela::shell

namespace ovela::shell {
namespace {

TEST(StreamWrites, AMissingStandardStreamIsTakenByTheNullDevice) {
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    close(STDIN_FILENO);
    ensure_standard_streams();
    char target[64] = {};
    const ssize_t n = readlink("/proc/self/fd/0", target, sizeof target - 1);
    ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(target, "/dev/null");

    // Descriptors that are there are left as they are.
    char before[256] = {}, after[256] = {};
    ASSERT_GT(readlink("/proc/self/fd/2", before, sizeof before - 1), 0);
    ensure_standard_streams();
    ASSERT_GT(readlink("/proc/self/fd/2", after, sizeof after - 1), 0);
    EXPECT_STREQ(before, after);
}

}  // namespace
}  // namespace ovela::shell

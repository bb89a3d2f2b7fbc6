// The standard streams of the process: whole writes to a stream that may be missing or gone,
// and the null device standing in for a stream the process was started without.
#include "src/main/std_streams.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace ovela::shell {
namespace {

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

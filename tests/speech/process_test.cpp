// The spawn helper against the system's own small programs.
#include "src/main/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ovela::shell::run_and_wait;
using ovela::shell::spawn_detached;
using ovela::shell::StreamUse;
using Argv = std::vector<std::string>;

// The order is standard input, output, error: a child run with this reads /dev/null and both its
// output streams come back in the result.
constexpr ovela::shell::Streams CAPTURE{StreamUse::Discard, StreamUse::Capture, StreamUse::Capture};

TEST(Process, ArgumentsArriveVerbatimWithoutAShell) {
    // Each entry would change or vanish if a shell split, expanded or unquoted the command line;
    // the empty string and the lone star are the easiest to lose.
    const Argv tricky = {"two words",
                         "$(touch /nonexistent)",
                         "'quoted'",
                         "a;b|c&&d",
                         "-n",
                         "",
                         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
                         "*"};
    // The child gets a backslash and an n, which printf itself turns into a newline. It reuses the
    // format for every further argument, so eight arguments give eight lines, and "-n" after the
    // format is plain data.
    Argv argv = {"printf", "%s\\n"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    auto done = run_and_wait(argv, CAPTURE);
    // ASSERT leaves the test here on failure, so the result is not dereferenced below without a
    // value.
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->succeeded());
    std::string expected;
    for (const auto& a : tricky) expected += a + "\n";
    EXPECT_EQ(done->out, expected);
    EXPECT_EQ(done->err, "");
}

TEST(Process, ExitStatusAndSignal) {
    struct Case {
        Argv argv;
        bool exited;
        // The exit code when exited is true, otherwise the number of the signal that ended the
        // child.
        int status;
    };
    // In the last case $$ is the shell's own process id, so the shell dies by SIGTERM and never
    // reaches an exit code.
    const std::vector<Case> cases = {
        {{"true"}, true, 0},
        {{"false"}, true, 1},
        {{"sh", "-c", "exit 7"}, true, 7},
        {{"sh", "-c", "kill -TERM $$"}, false, SIGTERM},
    };
    for (const auto& c : cases) {
        auto done = run_and_wait(c.argv, CAPTURE);
        ASSERT_TRUE(done.has_value()) << c.argv.back() << ": " << done.error();
        EXPECT_EQ(done->exited, c.exited) << c.argv.back();
        EXPECT_EQ(done->status, c.status) << c.argv.back();
        EXPECT_EQ(done->succeeded(), c.exited && c.status == 0) << c.argv.back();
    }
}

TEST(Process, BothStreamsCapturedBeyondAPipeBuffer) {
    // Each stream gets far more than a pipe holds, interleaved: a reader that drains one
    // stream after the other would block the child forever.
    auto done = run_and_wait({"sh", "-c",
                              "i=0; while [ $i -lt 4000 ]; do echo out-line-$i-padding-padding; "
                              "echo err-line-$i-padding-padding >&2; i=$((i+1)); done"},
                             CAPTURE);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->succeeded());
    // The 4000 lines come to 118890 bytes per stream: 26 bytes each besides the number, plus 14890
    // digits in all.
    EXPECT_GT(done->out.size(), 64u * 1024u);
    EXPECT_GT(done->err.size(), 64u * 1024u);
    // The last line must sit at the very end, so output cut short or followed by anything else
    // fails.
    EXPECT_EQ(done->out.rfind("out-line-3999-padding-padding\n"),
              done->out.size() - std::string("out-line-3999-padding-padding\n").size());
    EXPECT_EQ(done->err.find("out-"), std::string::npos);
}

TEST(Process, StandardInputInheritedOrDiscarded) {
    // Put a pipe in place of this process's standard input so the two choices differ, whatever
    // the test runner gave us.
    int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    // Descriptor 0 now holds the read end, so this second copy is not needed.
    close(fds[0]);
    // The link text names the pipe with its inode number, so an equal text from the child means
    // the very same pipe.
    const std::string ours = std::filesystem::read_symlink("/proc/self/fd/0").string();

    auto inherited = run_and_wait({"readlink", "/proc/self/fd/0"},
                                  {StreamUse::Inherit, StreamUse::Capture, StreamUse::Discard});
    auto discarded = run_and_wait({"readlink", "/proc/self/fd/0"}, CAPTURE);

    // Standard input is put back before any assertion on the results, since a failing ASSERT
    // returns at once and would leave later tests with the pipe.
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[1]);
    ASSERT_TRUE(inherited.has_value()) << inherited.error();
    ASSERT_TRUE(discarded.has_value()) << discarded.error();
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and with it that the swap took effect.
    EXPECT_EQ(ours.rfind("pipe:", 0), 0u) << ours;
    EXPECT_EQ(inherited->out, ours + "\n");
    EXPECT_EQ(discarded->out, "/dev/null\n");
}

TEST(Process, StreamsNotCapturedStayEmpty) {
    auto done = run_and_wait({"sh", "-c", "echo out; echo err >&2"},
                             {StreamUse::Discard, StreamUse::Discard, StreamUse::Discard});
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->succeeded());
    EXPECT_EQ(done->out, "");
    EXPECT_EQ(done->err, "");
}

TEST(Process, StartFailureGivesTheSystemsText) {
    // Both ways of starting must report a missing program to the caller, even the one that does
    // not wait for the child.
    for (bool detached : {false, true}) {
        const Argv argv = {"ovela-no-such-program-here", "x"};
        std::string error;
        if (detached) {
            auto started = spawn_detached(argv);
            ASSERT_FALSE(started.has_value());
            error = started.error();
        } else {
            auto done = run_and_wait(argv);
            ASSERT_FALSE(done.has_value());
            error = done.error();
        }
        EXPECT_EQ(error, "No such file or directory") << (detached ? "detached" : "waited");
    }
    // An empty argument list names no program, so it comes back as an error value too.
    auto empty = run_and_wait({});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "Invalid argument");
}

}  // namespace

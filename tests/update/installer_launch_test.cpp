#include "src/main/installer_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/update/update_fixture.hpp"

namespace ovela::shell::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a test waits for what a stand-in or the hand-over does before it calls it hung:
// many times the pause and the stand-ins' own run.
constexpr auto HANG_BOUND = 30s;

// Threads of this process: a hand-over started by mistake shows as one more for its pause, a
// started installer as one more while it is waited for in the background.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A stand-in program: records its name, each argument in brackets, and where its standard
// output and error go; written to a side file and moved into place, so a reader never sees
// half of it.
std::string recorder(const std::string& label, const fs::path& record) {
    return "#!/bin/sh\nout=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n{ echo " +
           label +
           "; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
           " echo out:$out; echo err:$err; } > '" +
           record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() +
           "'\necho noise; echo noise >&2\n";
}

class LaunchTest : public UpdateTest {
  protected:
    void SetUp() override {
        UpdateTest::SetUp();
        bin = root / "bin";
        record = root / "record";
        fs::create_directories(bin);
        for (const char* program : {"cmd", "xdg-open"}) {
            write_file(bin / program, recorder(program, record));
            fs::permissions(bin / program, fs::perms::owner_all);
        }
        old_path = ::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        UpdateTest::TearDown();
    }

    std::string wait_for_record() {
        for (auto until = Clock::now() + HANG_BOUND; Clock::now() < until;
             std::this_thread::sleep_for(10ms))
            if (fs::exists(record)) return read_file(record);
        return "";
    }
    bool wait_for_exit_request() {
        for (auto until = Clock::now() + HANG_BOUND; Clock::now() < until;
             std::this_thread::sleep_for(5ms))
            if (!exit_requests().empty()) return true;
        return false;
    }
    // Neither a hand-over nor an installer was started: a hand-over would be sleeping its pause
    // now, a thread more than before the command. Should one run after all, it is waited for,
    // so that it never asks a fake application that has gone.
    void expect_no_handover(std::size_t threads_before) {
        const bool started = thread_count() > threads_before;
        EXPECT_FALSE(started) << "a hand-over or an installer runs";
        if (started) (void)wait_for_exit_request();
        EXPECT_TRUE(exit_requests().empty());
    }
    std::vector<int> exit_requests() {
        std::lock_guard lock(app.mutex_);
        return app.exit_requests;
    }

    fs::path bin, record;
    std::string old_path;
};

struct Kind {
    const char* label;
    const char* filename;
    std::string expected;  // the record, with PATH standing for the installer's path
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.filename; }

class LaunchByKind : public LaunchTest, public ::testing::WithParamInterface<Kind> {};

std::string with_path(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find("PATH")) != std::string::npos;) text.replace(at, 4, path);
    return text;
}

TEST_P(LaunchByKind, StartsTheInstallerThenAsksToExitAfterThePause) {
    const Kind& kind = GetParam();
    const bool self = kind.expected.starts_with("appimage");
    // The AppImage stand-in is the installer itself, handed over like any other.
    const std::string content = self ? recorder("appimage", record) : "installer bytes";
    ASSERT_TRUE(begin(kind.filename, content.size()).has_value());
    ASSERT_TRUE(chunk(encode_base64(content)).has_value());

    const auto started = Clock::now();
    const auto answer = install();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const fs::path path = folder() / kind.filename;
    EXPECT_EQ(*answer, fw::Json(path.string()));
    // The pause begins as the command ends, so nothing has asked yet.
    EXPECT_TRUE(exit_requests().empty()) << "the answer comes before the exit";

    EXPECT_EQ(wait_for_record(), with_path(kind.expected, path.string()));

    EXPECT_TRUE(wait_for_exit_request());
    const auto exited = Clock::now();
    EXPECT_EQ(exit_requests(), std::vector<int>{0});
    EXPECT_GE(exited - started, HANDOVER_DELAY);

    if (self) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    }
    // The slot keeps its values.
    auto fields = slot().lock();
    EXPECT_EQ((*fields)->path, path);
    EXPECT_EQ((*fields)->received, content.size());
}

const std::string CMD = "cmd\n[/C]\n[start]\n[]\n[PATH]\n[/S]\n[/UPDATE]\n[/R]\n";
const std::string XDG = "xdg-open\n[PATH]\n";
const std::string APPIMAGE = "appimage\n";
const std::string NULL_STREAMS = "out:/dev/null\nerr:/dev/null\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, LaunchByKind,
    ::testing::Values(Kind{"exe", "Setup-1.2.exe", CMD + NULL_STREAMS},
                      Kind{"upper_msi", "SETUP.MSI", CMD + NULL_STREAMS},
                      Kind{"deb", "tool_1.0.deb", XDG + NULL_STREAMS},
                      Kind{"appimage", "Tool.AppImage", APPIMAGE + NULL_STREAMS}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(InstallerCommand, ChosenByTheLowerCasedFileName) {
    using V = std::vector<std::string>;
    EXPECT_EQ(installer_command("/t/a.Exe"),
              (V{"cmd", "/C", "start", "", "/t/a.Exe", "/S", "/UPDATE", "/R"}));
    EXPECT_EQ(installer_command("/t/a.mSi")[0], "cmd");
    EXPECT_EQ(installer_command("/t/a.APPIMAGE"), V{"/t/a.APPIMAGE"});
    EXPECT_EQ(installer_command("/t/a.deb"), (V{"xdg-open", "/t/a.deb"}));
    EXPECT_EQ(installer_command("/t/"), (V{"xdg-open", "/t/"}));
    EXPECT_EQ(installer_command("/t.exe/a"), (V{"xdg-open", "/t.exe/a"}));
}

TEST_F(LaunchTest, StartFailureIsReportedAndTheShellStays) {
    ::setenv("PATH", bin.c_str(), 1);
    fs::remove(bin / "cmd");
    ASSERT_TRUE(begin("setup.exe").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    const std::size_t threads = thread_count();
    EXPECT_EQ(install().error(), "Failed to start installer: No such file or directory");
    expect_no_handover(threads);
}

TEST_F(LaunchTest, InstallerFileOfAnotherUserIsNotStarted) {
    ASSERT_TRUE(begin("tool.deb").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    ASSERT_EQ(::chown((folder() / "tool.deb").c_str(), 65534, 65534), 0);
    const std::size_t threads = thread_count();
    const auto answer = install();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "unsafe installer file: not a regular file of this user");
    expect_no_handover(threads);
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(LaunchTest, ProcessEndsWithStatusZeroWhenTheLoopIsGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app.loop_running = false;
            ASSERT_TRUE(begin("tool.deb").has_value());
            ASSERT_TRUE(chunk("QUJD").has_value());
            if (!install().has_value()) ::_exit(3);
            std::this_thread::sleep_for(HANG_BOUND);
            ::_exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Handover, ProcessEndsWithStatusZeroWhenAskingTheLoopFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct FailingExit : testing::FakeApp {
        bool request_exit(int) override { throw std::runtime_error("queue failed"); }
    };
    EXPECT_EXIT(
        {
            FailingExit app;
            installer_handover(app.exit_requester());
            ::_exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LaunchTest, HandoverWithARunningLoopOnlyAsks) {
    EXPECT_EQ(HANDOVER_DELAY, 900ms);
    const auto started = Clock::now();
    installer_handover(app.exit_requester());
    EXPECT_GE(Clock::now() - started, HANDOVER_DELAY);
    EXPECT_EQ(exit_requests(), std::vector<int>{0});
}

// The installer runs on after the answer: the command does not wait for it to end.
TEST_F(LaunchTest, TheInstallerIsNotWaitedFor) {
    const fs::path release = root / "release";
    const fs::path ended = root / "ended";
    // An opener that stays until the test lets it go (or, should the test fail, for a while).
    write_file(bin / "xdg-open",
               "#!/bin/sh\ni=0\nwhile [ ! -e '" + release.string() + "' ] && [ $i -lt 3000 ]; do " +
                   "sleep 0.01; i=$((i+1)); done\n: > '" + ended.string() + "'\n");
    ASSERT_TRUE(begin("tool.deb").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    const auto answer = install();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_FALSE(fs::exists(ended)) << "the answer waited for the installer";
    write_file(release, "");
    bool gone = false;
    for (auto until = Clock::now() + HANG_BOUND; !gone && Clock::now() < until;
         std::this_thread::sleep_for(10ms))
        gone = fs::exists(ended);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(wait_for_exit_request());
}

}  // namespace
}  // namespace ovela::shell::test

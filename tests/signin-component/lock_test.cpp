#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "shared-signin/device_lock.hpp"
#include "tests/signin-component/temp_dir.hpp"

namespace ovela::signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const auto SHORT_WAIT = 400ms;
// An acquisition that must give up at its wait is only asserted to end well before it could
// count as hung; how much past the wait a loaded machine takes is no concern of these tests.
constexpr double HANG_BOUND_S = 20.0;

// A lock file left by "another process", last written `age` ago (negative: in the future).
void plant_lock(const std::filesystem::path& dir, std::chrono::seconds age) {
    const auto path = dir / "device.lock";
    std::ofstream(path) << "99999\n";
    const auto when = std::filesystem::file_time_type::clock::now() - age;
    std::filesystem::last_write_time(path, when);
}

// A lock file last written at `seconds` since 1970, set directly: file_time_type cannot name dates
// this far ahead.
void plant_lock_at(const std::filesystem::path& dir, time_t seconds) {
    const auto path = dir / "device.lock";
    std::ofstream(path) << "99999\n";
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(DeviceLock, TakenReleasedAndWritesThePid) {
    test::TempDir tmp;
    const auto dir = tmp.path() / "a" / "b";  // missing parents are made
    {
        auto lock = acquire_device_lock(dir, SHORT_WAIT);
        ASSERT_TRUE(lock) << lock.error().text;
        EXPECT_TRUE(lock->held());
        EXPECT_EQ(lock->lock_path(), dir / "device.lock");
        std::ifstream in(dir / "device.lock");
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, std::to_string(::getpid()) + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLock, ReleaseByHandAndMoveReleaseOnce) {
    test::TempDir tmp;
    auto lock = acquire_device_lock(tmp.path(), SHORT_WAIT);
    ASSERT_TRUE(lock);
    DeviceLock moved = std::move(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(moved.held());
    release_device_lock(moved);
    EXPECT_FALSE(moved.held());
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "device.lock"));
    // A new holder's file is not deleted by the old guard's later release.
    auto second = acquire_device_lock(tmp.path(), SHORT_WAIT);
    ASSERT_TRUE(second);
    release_device_lock(moved);
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, FreshOrFutureLockIsWaitedOnUntilBusy) {
    for (const auto age : {0s, -60s}) {
        SCOPED_TRACE(age.count());
        test::TempDir tmp;
        plant_lock(tmp.path(), age);
        const auto start = Clock::now();
        auto lock = acquire_device_lock(tmp.path(), SHORT_WAIT);
        const double took = seconds_since(start);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().kind, LockError::Busy);
        EXPECT_GE(took, 0.4);
        EXPECT_LT(took, HANG_BOUND_S);
        EXPECT_TRUE(std::filesystem::exists(tmp.path() / "device.lock"));
    }
}

// Just under the 20 s, a lock is fresh. One attempt only (no wait), so the file is judged
// within moments of being dated, whatever the machine's load.
TEST(DeviceLock, LockJustUnderTheStaleAgeIsFresh) {
    test::TempDir tmp;
    plant_lock(tmp.path(), 19s);
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Busy);
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "device.lock"));
}

// Past 2262 a nanosecond count of the date no longer fits 64 bits; the file must still be fresh.
TEST(DeviceLock, LockDatedCenturiesAheadIsWaitedOn) {
    for (const time_t when : {time_t{9'300'000'000}, time_t{15'000'000'000}}) {
        SCOPED_TRACE(when);
        test::TempDir tmp;
        plant_lock_at(tmp.path(), when);
        auto lock = acquire_device_lock(tmp.path(), SHORT_WAIT);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().kind, LockError::Busy);
        EXPECT_TRUE(std::filesystem::exists(tmp.path() / "device.lock"));
    }
}

TEST(DeviceLock, StaleLockIsTakenAtOnce) {
    test::TempDir tmp;
    plant_lock(tmp.path(), 21s);
    // No wait at all: taking it must not need a retry.
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_TRUE(lock);
    std::ifstream in(tmp.path() / "device.lock");
    std::string pid;
    in >> pid;
    EXPECT_EQ(pid, std::to_string(::getpid()));
}

TEST(DeviceLock, StaleLockThatCannotBeDeletedGivesBusyAtTheDeadline) {
    test::TempDir tmp;
    // A non-empty directory in the lock's place: it exists and is old, but unlink fails.
    const auto path = tmp.path() / "device.lock";
    std::filesystem::create_directory(path);
    std::ofstream(path / "keep") << "x";
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - 60s);
    const auto start = Clock::now();
    auto lock = acquire_device_lock(tmp.path(), SHORT_WAIT);
    const double took = seconds_since(start);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Busy);
    EXPECT_GE(took, 0.4);
    EXPECT_LT(took, HANG_BOUND_S);
}

TEST(DeviceLock, ZeroWaitStillTriesOnce) {
    test::TempDir tmp;
    EXPECT_TRUE(acquire_device_lock(tmp.path(), 0s));
    plant_lock(tmp.path(), 1s);
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Busy);
}

TEST(DeviceLock, SameProcessTwiceIsBusyAfterTheFullWait) {
    test::TempDir tmp;
    auto first = acquire_device_lock(tmp.path(), LOCK_WAIT);
    ASSERT_TRUE(first);
    EXPECT_EQ(LOCK_WAIT, 3s);
    const auto start = Clock::now();
    auto second = acquire_device_lock(tmp.path(), LOCK_WAIT);
    const double took = seconds_since(start);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LockError::Busy);
    EXPECT_GE(took, 3.0);
    EXPECT_LT(took, 3.0 + HANG_BOUND_S);
    EXPECT_TRUE(first->held());
}

TEST(DeviceLock, DirectoryThatCannotBeMadeOrUsedIsIo) {
    test::TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    auto under_file = acquire_device_lock(tmp.path() / "file" / "dir", SHORT_WAIT);
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().kind, LockError::Io);

    std::filesystem::create_directory(tmp.path() / "real");
    std::filesystem::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    auto via_link = acquire_device_lock(tmp.path() / "link", SHORT_WAIT);
    ASSERT_FALSE(via_link);
    EXPECT_EQ(via_link.error().kind, LockError::Io);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "real" / "device.lock"));

    if (::geteuid() == 0) {
        std::filesystem::create_directory(tmp.path() / "foreign");
        ASSERT_EQ(::chown((tmp.path() / "foreign").c_str(), 12345, 12345), 0);
        auto foreign = acquire_device_lock(tmp.path() / "foreign", SHORT_WAIT);
        ASSERT_FALSE(foreign);
        EXPECT_EQ(foreign.error().kind, LockError::Io);
    }
}

TEST(DeviceLock, ANamedDirectoryIsFollowedADerivedOneMustBePrivate) {
    test::TempDir tmp;
    const auto real = tmp.path() / "real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, tmp.path() / "link");
    {
        auto lock = acquire_device_lock(SigninDir(tmp.path() / "link", SigninDir::Origin::Named),
                                        SHORT_WAIT);
        ASSERT_TRUE(lock) << lock.error().text;
        EXPECT_TRUE(std::filesystem::exists(real / "device.lock"));
    }
    EXPECT_FALSE(std::filesystem::exists(real / "device.lock"));

    // A named path that leads to no directory cannot hold the lock.
    std::ofstream(tmp.path() / "file") << "x";
    std::filesystem::create_symlink(tmp.path() / "file", tmp.path() / "file-link");
    auto to_file = acquire_device_lock(
        SigninDir(tmp.path() / "file-link", SigninDir::Origin::Named), SHORT_WAIT);
    ASSERT_FALSE(to_file);
    EXPECT_EQ(to_file.error().kind, LockError::Io);

    // A derived directory that others may write to is not this user's alone.
    std::filesystem::create_directory(tmp.path() / "shared");
    ASSERT_EQ(::chmod((tmp.path() / "shared").c_str(), 0770), 0);
    auto shared = acquire_device_lock(tmp.path() / "shared", SHORT_WAIT);
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error().kind, LockError::Io);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "shared" / "device.lock"));
}

// Several processes each add to a counter file under the lock; a lost update or a lock file
// left behind would show.
TEST(DeviceLock, SerialisesSeveralProcesses) {
    test::TempDir tmp;
    const auto counter = tmp.path() / "counter";
    std::ofstream(counter) << 0;
    constexpr int PROCESSES = 8;
    constexpr int ROUNDS = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < ROUNDS; ++i) {
                // A wait no loaded machine comes near: a lost round would read as a fault.
                auto lock = acquire_device_lock(tmp.path(), std::chrono::seconds(120));
                if (!lock) {
                    ++failures;
                    continue;
                }
                long value = 0;
                std::ifstream(counter) >> value;
                std::ofstream(counter, std::ios::trunc) << value + 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    long value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, PROCESSES * ROUNDS);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "device.lock"));
}

}  // namespace
}  // namespace ovela::signin

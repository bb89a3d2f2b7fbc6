/*
 * Checks the sign-out stamp, a decimal number kept in the file "signed-out-at", and the directory
 * that holds it. The directory is either named by the user or derived from the environment, and
 * that origin decides how strictly it is checked before use. Reading answers 0 whenever there is
 * no usable stamp, while writing reports success or failure. Many tests plant something unexpected
 * where the directory or the file should be, then look at both the answer and what is left on
 * disk. Reads and writes that might hang run in a child process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "shared-signin/signin_dir.hpp"
#include "tests/signin-component/temp_dir.hpp"
#include "tests/support/in_child.hpp"

namespace ovela::signin {
namespace {

// Sets or unsets environment variables for one scope.
class EnvScope {
  public:
    void set(const char* name, std::optional<std::string> value) {
        // The old value is copied into a string at once, because setenv may invalidate the pointer
        // getenv returned. The name is kept as a bare pointer, so it must outlive the scope;
        // callers pass literals.
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    ~EnvScope() {
        // Undone backwards, so that a name set more than once ends at its first saved value. If a
        // variable is set to "relative/dir" and then to "", the saved values are the original and
        // "relative/dir"; the original has to be put back last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

  private:
    // No value removes the variable, which is different from setting it to an empty string. The
    // tests need both.
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// An unset HOME, an empty one and one that is not Unicode all share a name, as none of them gives
// the hash any bytes.
TEST(SigninDir, NamesFollowTheHashOfHome) {
    struct Case {
        std::optional<std::string> home;
        const char* name;
    };
    const Case cases[] = {
        {std::nullopt, "ovela-signin-84222325"}, {"", "ovela-signin-84222325"},
        {"a", "ovela-signin-8601ec8c"},          {"/home/test", "ovela-signin-4f6b221a"},
        {"/home/\xff", "ovela-signin-84222325"},  // not Unicode: no byte taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.value_or("<unset>"));
        EXPECT_EQ(signin_dir_name(c.home), c.name);
        EnvScope env;
        env.set("OVELA_SIGNIN_DIR", std::nullopt);
        env.set("XDG_RUNTIME_DIR", "/run/user/1000");
        env.set("HOME", c.home);
        // Checks the same names through the real environment, where HOME passes through setenv and
        // getenv, including the byte that is not Unicode.
        EXPECT_EQ(signin_dir().path, std::filesystem::path("/run/user/1000") / c.name);
    }
}

// Each step empties the variable that won before, so the next in line takes over: first
// OVELA_SIGNIN_DIR exactly as written, even if relative, then XDG_RUNTIME_DIR, then TMPDIR. An
// empty value counts as unset.
TEST(SigninDir, EnvironmentRules) {
    EnvScope env;
    env.set("HOME", "/home/test");
    env.set("TMPDIR", "/var/tmp-x");

    env.set("OVELA_SIGNIN_DIR", "relative/dir");
    env.set("XDG_RUNTIME_DIR", "/run/user/1");
    EXPECT_EQ(signin_dir().path, std::filesystem::path("relative/dir"));
    EXPECT_EQ(signin_dir().origin, SigninDir::Origin::Named);

    env.set("OVELA_SIGNIN_DIR", "");
    EXPECT_EQ(signin_dir().path, std::filesystem::path("/run/user/1/ovela-signin-4f6b221a"));
    EXPECT_EQ(signin_dir().origin, SigninDir::Origin::Derived);

    env.set("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(signin_dir().path, std::filesystem::path("/var/tmp-x/ovela-signin-4f6b221a"));
    EXPECT_EQ(signin_dir().origin, SigninDir::Origin::Derived);
    // Working out the path must not create the directory.
    EXPECT_FALSE(std::filesystem::exists("/var/tmp-x/ovela-signin-4f6b221a"));
}

TEST(NowMs, IsTheSystemClockInMilliseconds) {
    using namespace std::chrono;
    // Clock readings on both sides bracket the tested one, so no tolerance is needed; this assumes
    // the system clock is not set back meanwhile.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto ms = now_ms();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
}

TEST(ReadSignedOutAt, StampTexts) {
    struct Case {
        std::optional<std::string> content;  // nothing: no file
        std::int64_t value;
    };
    // Blanks around the number are dropped, Unicode ones included, and a single sign is allowed.
    // One above INT64_MAX gives 0 instead of being clamped. The size limit covers the blanks too:
    // 4095 of them plus "7" make 4096 bytes and read as 7, while one blank more makes 4097 and
    // reads as 0.
    const Case cases[] = {
        {" 1700000000000\n", 1700000000000},
        {"+5", 5},
        {"-3", -3},
        {"9223372036854775807\n", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"\xC2\xA0"
         "42\xE2\x80\xA8",
         42},
        {"12ab", 0},
        {"+", 0},
        {"-", 0},
        {"", 0},
        {"\n", 0},
        {"9223372036854775808", 0},
        {"1 2", 0},
        {"1.5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"0x10", 0},
        {"\xff"
         "5",
         0},
        {std::nullopt, 0},
        // At most STAMP_MAX_BYTES (4096) bytes make a stamp.
        {std::string(4095, ' ') + "7", 7},
        {std::string(4096, ' ') + "7", 0},
        {std::string(1 << 20, '0') + "7", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content->substr(0, 40) + " (" +
                                     std::to_string(c.content->size()) + " bytes)"
                               : "<missing>");
        test::TempDir dir;
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before it is read.
        if (c.content) std::ofstream(dir.path() / "signed-out-at", std::ios::binary) << *c.content;
        EXPECT_EQ(read_signed_out_at(dir.path()), c.value);
    }
}

TEST(WriteSignedOutAt, WritesDecimalAndALineFeed) {
    test::TempDir dir;
    // The old content is longer than the new, so a write that did not drop it would leave a tail
    // behind "-17".
    std::ofstream(dir.path() / "signed-out-at") << "a much longer old content\n";
    ASSERT_TRUE(write_signed_out_at(dir.path(), -17));
    std::ifstream in(dir.path() / "signed-out-at", std::ios::binary);
    // Read as raw bytes, because read_signed_out_at ignores surrounding blanks and would not
    // notice a missing line feed.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "-17\n");
    EXPECT_EQ(read_signed_out_at(dir.path()), -17);
}

TEST(SignedOutStamp, ADirectoryThatIsASymlinkIsNotUsed) {
    test::TempDir dir;
    const auto real = dir.path() / "real";
    std::filesystem::create_directory(real);
    std::ofstream(real / "signed-out-at") << "99\n";
    std::filesystem::create_directory_symlink(real, dir.path() / "link");
    // Reading through the real path first proves that the stamp is good, so the 0 that follows can
    // only come from the link.
    EXPECT_EQ(read_signed_out_at(real), 99);
    EXPECT_EQ(read_signed_out_at(dir.path() / "link"), 0);
    EXPECT_FALSE(write_signed_out_at(dir.path() / "link", 5));
    // The refused write must not have reached the real directory through the link either.
    EXPECT_EQ(read_signed_out_at(real), 99);
}

TEST(SignedOutStamp, ADirectoryOfAnotherUserIsNotUsed) {
    // Changing a directory's owner takes root. The test then runs as user 0 while the directory
    // belongs to 12345, so the owner differs from the reader.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    test::TempDir dir;
    std::ofstream(dir.path() / "signed-out-at") << "99\n";
    ASSERT_EQ(::chown(dir.path().c_str(), 12345, 12345), 0);
    EXPECT_EQ(read_signed_out_at(dir.path()), 0);
    EXPECT_FALSE(write_signed_out_at(dir.path(), 5));
}

// What can stand at "signed-out-at" besides a stamp file; each is made in an empty directory.
struct Planted {
    const char* name;
    std::function<void(const std::filesystem::path& dir)> make;
};

const std::filesystem::path STAMP = "signed-out-at";

// An ASSERT returns from the function it stands in, so these helpers must return void, and a
// failure ends the helper but not the test that called it.
void make_fifo(const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

void make_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strcpy does not check the size of sun_path, a short fixed array. Strictly less leaves room
    // for the closing NUL.
    ASSERT_LT(path.native().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the socket file stays
}

// The entries fail a careless reader in different ways. /dev/zero never ends, and opening a fifo
// for reading waits for a writer. The linked stamp file holds a valid 99, so only refusing the
// link gives 0. The huge file has 65536 blanks before its number, far above the 4096-byte limit.
const Planted PLANTED[] = {
    {"link to /dev/zero",
     [](const auto& dir) { std::filesystem::create_symlink("/dev/zero", dir / STAMP); }},
    {"fifo", [](const auto& dir) { make_fifo(dir / STAMP); }},
    {"link to a fifo",
     [](const auto& dir) {
         make_fifo(dir / "pipe");
         std::filesystem::create_symlink(dir / "pipe", dir / STAMP);
     }},
    {"link to a stamp file",
     [](const auto& dir) {
         std::ofstream(dir / "elsewhere") << "99\n";
         std::filesystem::create_symlink(dir / "elsewhere", dir / STAMP);
     }},
    {"dangling link",
     [](const auto& dir) { std::filesystem::create_symlink(dir / "nothing", dir / STAMP); }},
    {"socket", [](const auto& dir) { make_socket(dir / STAMP); }},
    {"directory", [](const auto& dir) { std::filesystem::create_directory(dir / STAMP); }},
    {"huge file",
     [](const auto& dir) { std::ofstream(dir / STAMP) << std::string(64 << 10, ' ') << "99\n"; }},
};

// The child can report only through its exit code, so a result of 0 is mapped to exit code 0 and
// any other value to 1.
TEST(ReadSignedOutAt, WhatIsNotASmallPlainFileReadsZeroAtOnce) {
    for (const auto& planted : PLANTED) {
        SCOPED_TRACE(planted.name);
        test::TempDir dir;
        planted.make(dir.path());
        // In a child: a reader that waits on the pipe or fills the memory must not take the
        // test run with it.
        EXPECT_EQ(
            ovela::test::in_child([&] { return read_signed_out_at(dir.path()) == 0 ? 0 : 1; }),
            "exit 0");
    }
}

// Lists names only, without following links. A set makes the comparison independent of directory
// order.
std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(WriteSignedOutAt, ReplacesWhatStandsInPlaceOfTheStamp) {
    for (const auto& planted : PLANTED) {
        if (std::string_view(planted.name) == "directory") continue;  // cannot be replaced
        SCOPED_TRACE(planted.name);
        test::TempDir dir;
        planted.make(dir.path());
        // Taken before the write, so it includes helpers such as "pipe" or "elsewhere". Any
        // leftover temporary file then shows up as an extra name.
        auto before = entries(dir.path());
        EXPECT_EQ(
            ovela::test::in_child([&] { return write_signed_out_at(dir.path(), 1234) ? 0 : 1; }),
            "exit 0");
        struct stat st {};
        // lstat looks at the entry itself; stat would follow a link that was still there and
        // describe its target.
        ASSERT_EQ(::lstat((dir.path() / STAMP).c_str(), &st), 0);
        // Only a plain file may be read here, outside the child's watchdog.
        ASSERT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file type and keeps the permission, set-id and sticky bits, so the
        // new stamp must be readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_signed_out_at(dir.path()), 1234);
        // Nothing was written through a link, and no temporary file is left.
        if (std::filesystem::exists(dir.path() / "elsewhere")) {
            std::ifstream in(dir.path() / "elsewhere");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "99\n");
        }
        before.insert(STAMP.string());
        EXPECT_EQ(entries(dir.path()), before);
    }
}

TEST(WriteSignedOutAt, AFailedWriteLeavesNoTemporaryFile) {
    test::TempDir dir;
    // A directory in place of the stamp cannot be renamed over.
    std::filesystem::create_directory(dir.path() / STAMP);
    // A file inside keeps the directory from being empty, and the last check shows that the failed
    // write left it alone.
    std::ofstream(dir.path() / STAMP / "x") << "";
    EXPECT_FALSE(write_signed_out_at(dir.path(), 5));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{STAMP.string()});
    EXPECT_EQ(entries(dir.path() / STAMP), std::set<std::string>{"x"});
}

TEST(WriteSignedOutAt, ADirectoryThatCannotBeWrittenKeepsTheOldStamp) {
    // The owner may list and enter this directory but not create entries in it. The stamp file
    // itself is still writable, so a writer that changed it in place would succeed and lose the 7.
    test::TempDir locked;
    std::ofstream(locked.path() / STAMP) << "7\n";
    std::filesystem::permissions(
        locked.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Asks whether writing is really possible instead of comparing user ids, since root passes
    // permission checks.
    if (::access(locked.path().c_str(), W_OK) == 0) GTEST_SKIP() << "root writes anywhere";
    EXPECT_FALSE(write_signed_out_at(locked.path(), 5));
    EXPECT_EQ(read_signed_out_at(locked.path()), 7);
    EXPECT_EQ(entries(locked.path()), std::set<std::string>{STAMP.string()});
}

// A reader in another thread never sees a stamp half written: every read is one of the
// stamps written, never an empty or cut one.
TEST(WriteSignedOutAt, AReaderNeverSeesAPartialStamp) {
    test::TempDir dir;
    constexpr std::int64_t FIRST = 1'000'000'000'000, LAST = FIRST + 3000;
    // The first stamp must exist before the reader starts; a missing file reads as 0 and would
    // count as a bad read.
    ASSERT_TRUE(write_signed_out_at(dir.path(), FIRST));
    std::atomic<bool> done{false};
    // Only the reader thread changes these, and they are looked at after join, so they need no
    // atomics. done is shared while both threads run, so it does.
    std::int64_t reads = 0, bad_reads = 0, bad_value = 0;
    std::thread reader([&] {
        std::int64_t last = FIRST;
        while (!done.load()) {
            const auto stamp = read_signed_out_at(dir.path());
            ++reads;
            // Stamps only rise, from FIRST to FIRST + 3000, so a read below the last one is wrong.
            // An empty file would read as 0 and a stamp cut short as a much smaller number; both
            // fall below FIRST.
            if (stamp < last || stamp > LAST) ++bad_reads, bad_value = stamp;
            last = std::max(last, stamp);
        }
    });
    bool all_written = true;
    for (std::int64_t s = FIRST + 1; s <= LAST && all_written; ++s)
        all_written = write_signed_out_at(dir.path(), s);
    done = true;
    // The join comes before any ASSERT. Returning with the thread still joinable would end the
    // process in its destructor, which is also why a failed write only stops the loop through
    // all_written.
    reader.join();
    ASSERT_TRUE(all_written);
    EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads, the last bad one " << bad_value;
    EXPECT_EQ(read_signed_out_at(dir.path()), LAST);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{STAMP.string()});
}

// A directory the user names is theirs to choose: a link to it is followed. The one the shell
// derives for itself (a plain path here) must be a real, private directory of this user.
TEST(SignedOutStamp, ANamedDirectoryIsFollowedADerivedOneIsNot) {
    test::TempDir dir;
    const auto real = dir.path() / "real";
    std::filesystem::create_directory(real);
    // Sets 0700 whatever the umask, so the real directory meets the rules for a derived one and
    // can be read directly below.
    std::filesystem::permissions(real, std::filesystem::perms::owner_all);
    std::ofstream(real / STAMP) << "99\n";
    std::filesystem::create_directory_symlink(real, dir.path() / "link");
    const SigninDir named(dir.path() / "link", SigninDir::Origin::Named);
    EXPECT_EQ(read_signed_out_at(named), 99);
    ASSERT_TRUE(write_signed_out_at(named, 100));
    // Read through the real path, to show that the write went through the link into its target.
    EXPECT_EQ(read_signed_out_at(real), 100);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
    // A trailing slash makes the system resolve the link, so a check of the path as given would
    // see a directory. A derived link must be refused in this form too.
    EXPECT_EQ(read_signed_out_at(SigninDir(dir.path() / "link/", SigninDir::Origin::Derived)), 0);

    // Named or not, it must be a directory.
    std::ofstream(dir.path() / "file") << "5\n";
    std::filesystem::create_symlink(dir.path() / "file", dir.path() / "file-link");
    for (const char* name : {"file", "file-link", "missing"}) {
        SCOPED_TRACE(name);
        const SigninDir not_dir(dir.path() / name, SigninDir::Origin::Named);
        EXPECT_EQ(read_signed_out_at(not_dir), 0);
        EXPECT_FALSE(write_signed_out_at(not_dir, 5));
    }
}

TEST(SignedOutStamp, ADerivedDirectoryOthersMayWriteIsNotUsed) {
    // Write permission for the group (0770, 0720) or for others (0707, 0702) is enough to refuse
    // the directory, and the sticky bit of 01777 does not change that. The trace prints the mode
    // in decimal, so 0770 appears as 504.
    for (const auto mode : {0770, 0720, 0707, 0702, 01777}) {
        SCOPED_TRACE(mode);
        test::TempDir dir;
        std::ofstream(dir.path() / STAMP) << "99\n";
        ASSERT_EQ(::chmod(dir.path().c_str(), static_cast<mode_t>(mode)), 0);
        // A plain path is treated as a derived directory, so the strict rules apply here.
        EXPECT_EQ(read_signed_out_at(dir.path()), 0);
        EXPECT_FALSE(write_signed_out_at(dir.path(), 5));
        // The user may name such a directory all the same.
        const SigninDir named(dir.path(), SigninDir::Origin::Named);
        EXPECT_EQ(read_signed_out_at(named), 99);
        EXPECT_TRUE(write_signed_out_at(named, 5));
        EXPECT_EQ(read_signed_out_at(named), 5);
    }
    // Read and search rights for others do not let them plant anything.
    test::TempDir open_to_read;
    std::ofstream(open_to_read.path() / STAMP) << "99\n";
    // 0755 adds only read and search rights for others, so the same kind of directory is accepted.
    ASSERT_EQ(::chmod(open_to_read.path().c_str(), 0755), 0);
    EXPECT_EQ(read_signed_out_at(open_to_read.path()), 99);
}

}  // namespace
}  // namespace ovela::signin

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "shared-signin/signin_dir.hpp"
#include "tests/signin-component/temp_dir.hpp"

namespace ovela::signin {
namespace {

// Sets or unsets environment variables for one scope.
class EnvScope {
  public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    ~EnvScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

  private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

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
        EXPECT_EQ(signin_dir(), std::filesystem::path("/run/user/1000") / c.name);
    }
}

TEST(SigninDir, EnvironmentRules) {
    EnvScope env;
    env.set("HOME", "/home/test");
    env.set("TMPDIR", "/var/tmp-x");

    env.set("OVELA_SIGNIN_DIR", "relative/dir");
    env.set("XDG_RUNTIME_DIR", "/run/user/1");
    EXPECT_EQ(signin_dir(), std::filesystem::path("relative/dir"));

    env.set("OVELA_SIGNIN_DIR", "");
    EXPECT_EQ(signin_dir(), std::filesystem::path("/run/user/1/ovela-signin-4f6b221a"));

    env.set("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(signin_dir(), std::filesystem::path("/var/tmp-x/ovela-signin-4f6b221a"));
    EXPECT_FALSE(std::filesystem::exists("/var/tmp-x/ovela-signin-4f6b221a"));
}

TEST(NowMs, IsTheSystemClockInMilliseconds) {
    using namespace std::chrono;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.value_or("<missing>"));
        test::TempDir dir;
        if (c.content) std::ofstream(dir.path() / "signed-out-at", std::ios::binary) << *c.content;
        EXPECT_EQ(read_signed_out_at(dir.path()), c.value);
    }
}

TEST(WriteSignedOutAt, WritesDecimalAndALineFeed) {
    test::TempDir dir;
    std::ofstream(dir.path() / "signed-out-at") << "a much longer old content\n";
    ASSERT_TRUE(write_signed_out_at(dir.path(), -17));
    std::ifstream in(dir.path() / "signed-out-at", std::ios::binary);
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
    EXPECT_EQ(read_signed_out_at(real), 99);
    EXPECT_EQ(read_signed_out_at(dir.path() / "link"), 0);
    EXPECT_FALSE(write_signed_out_at(dir.path() / "link", 5));
    EXPECT_EQ(read_signed_out_at(real), 99);
}

TEST(SignedOutStamp, ADirectoryOfAnotherUserIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    test::TempDir dir;
    std::ofstream(dir.path() / "signed-out-at") << "99\n";
    ASSERT_EQ(::chown(dir.path().c_str(), 12345, 12345), 0);
    EXPECT_EQ(read_signed_out_at(dir.path()), 0);
    EXPECT_FALSE(write_signed_out_at(dir.path(), 5));
}

TEST(SeenSignedOutAt, StartsAtZeroAndTakesExchanges) {
    EXPECT_EQ(seen_signed_out_at.load(), 0);
    EXPECT_EQ(seen_signed_out_at.exchange(123), 0);
    EXPECT_EQ(seen_signed_out_at.load(), 123);
    seen_signed_out_at.exchange(0);
}

}  // namespace
}  // namespace ovela::signin

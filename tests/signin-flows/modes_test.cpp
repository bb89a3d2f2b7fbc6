// The command-line sign-in modes as a black box: the real program in a private keyring session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "tests/signin-flows/fixture.hpp"
#include "tests/signin-flows/program.hpp"

namespace ovela::flows_test {
namespace {

using namespace std::chrono_literals;

const std::string PROGRAM = OVELA_SHELL_EXECUTABLE;

class ModesTest : public SigninFlowTest {
  protected:
    Finished run_shell(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv{PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        env["OVELA_SIGNIN_DIR"] = dir.string();
        return run_program(PROGRAM, argv, env);
    }
};

TEST_F(ModesTest, StateModeWinsOverSignOutInEitherOrder) {
    store_record();
    for (const auto& args :
         {std::vector<std::string>{"--ovela-signout", "--ovela-signin-state"},
          std::vector<std::string>{"--ovela-signin-state", "--ovela-signout"},
          std::vector<std::string>{"https://x.invalid/", "--ovela-signin-state"}}) {
        SCOPED_TRACE(args[0]);
        auto run = run_shell(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "shared sign-in: signed in\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(stored_record()) << "nothing was signed out";
    EXPECT_FALSE(std::filesystem::exists(dir / "signed-out-at"));
    EXPECT_TRUE(stand_in().received().empty());

    (void)signin::clear_vault(signin::vault_identity());
    EXPECT_EQ(run_shell({"--ovela-signin-state"}).out, "shared sign-in: signed out\n");
    // A stored text that is not a record reads as signed out.
    ASSERT_TRUE(signin::write_vault(signin::vault_identity(), "not a record"));
    EXPECT_EQ(run_shell({"--ovela-signin-state"}).out, "shared sign-in: signed out\n");
}

TEST_F(ModesTest, SignOutRemovesTheRecordAndStampsEvenWithoutOne) {
    store_record();
    write_stamp(1000);
    auto first = run_shell({"x", "--ovela-signout"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_EQ(first.err, "");
    EXPECT_FALSE(stored_record());
    const std::int64_t stamp = signin::read_signed_out_at(dir);
    EXPECT_GT(stamp, 1000);
    ASSERT_EQ(stand_in().paths(), std::vector<std::string>{"/api/auth/logout"});
    EXPECT_NE(stand_in().received()[0].body.find(TOKEN), std::string::npos);

    auto second = run_shell({"--ovela-signout"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "shared sign-in: signed out (no record)\n");
    EXPECT_GT(signin::read_signed_out_at(dir), stamp);
    EXPECT_EQ(stand_in().received().size(), 1u) << "no logout request without a record";
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST_F(ModesTest, AFreshLockElsewhereFailsTheSignOutAfterTheWait) {
    store_record();
    hold_fresh_lock();
    auto run = run_shell({"--ovela-signout"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "shared sign-in: sign-out failed (busy)\n");
    // At least the lock wait; the upper bound only tells a hang from a slow machine (by then
    // the planted lock would count as stale anyway).
    EXPECT_GE(run.took, 2900ms);
    EXPECT_LT(run.took, 20s);
    EXPECT_TRUE(stored_record());
    EXPECT_FALSE(std::filesystem::exists(dir / "signed-out-at"));
}

// Whatever stands in place of the stamp, the sign-out ends (a pipe is never waited on) and
// leaves a stamp file there. The program runs under a time limit far beyond the lock wait, so
// that a hang fails the test instead of stopping the run.
TEST_F(ModesTest, SignOutEndsWithAPipeInPlaceOfTheStamp) {
    store_record();
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "signed-out-at").c_str(), 0600), 0);
    auto run =
        run_program("/usr/bin/timeout", {"timeout", "-s", "KILL", "30", PROGRAM, "--ovela-signout"},
                    {{"OVELA_SIGNIN_DIR", dir.string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_LT(run.took, 20s);
    EXPECT_FALSE(stored_record());
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    // A reader here would wait on the pipe if it were still there.
    ASSERT_TRUE(std::filesystem::is_regular_file(dir / "signed-out-at"));
    EXPECT_GT(signin::read_signed_out_at(dir), 0);
}

// The directory the user names is taken as given: a link to a private directory serves, and
// the lock and the stamp go into the directory it leads to.
TEST_F(ModesTest, SignOutFollowsANamedLinkToTheDirectory) {
    store_record();
    const auto real = temp.path() / "real";
    std::filesystem::create_directory(real);
    std::filesystem::permissions(real, std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(real, temp.path() / "link");
    auto run = run_program(PROGRAM, {PROGRAM, "--ovela-signout"},
                           {{"OVELA_SIGNIN_DIR", (temp.path() / "link").string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(stored_record());
    EXPECT_TRUE(std::filesystem::is_symlink(temp.path() / "link"));
    EXPECT_TRUE(std::filesystem::is_regular_file(real / "signed-out-at"));
    EXPECT_GT(signin::read_signed_out_at(real), 0);
    EXPECT_FALSE(std::filesystem::exists(real / "device.lock"));
}

TEST_F(ModesTest, TheSwitchAsTheProgramPathRunsTheMode) {
    store_record();
    auto state =
        run_program(PROGRAM, {"--ovela-signin-state"}, {{"OVELA_SIGNIN_DIR", dir.string()}});
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.out, "shared sign-in: signed in\n");
    auto signout = run_program(PROGRAM, {"--ovela-signout"}, {{"OVELA_SIGNIN_DIR", dir.string()}});
    EXPECT_EQ(signout.status, 0) << signout.err;
    EXPECT_EQ(signout.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(stored_record());
}

TEST_F(ModesTest, TheSharedSigninSwitchChangesNothing) {
    store_record();
    const std::map<std::string, std::string> off = {{"OVELA_SHARED_SIGNIN", "0"}};
    EXPECT_EQ(run_shell({"--ovela-signin-state"}, off).out, "shared sign-in: signed in\n");
    auto signout = run_shell({"--ovela-signout"}, off);
    EXPECT_EQ(signout.status, 0) << signout.err;
    EXPECT_EQ(signout.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(stored_record());
    EXPECT_GT(signin::read_signed_out_at(dir), 0);
}

TEST_F(ModesTest, WithoutStandardStreamsTheStatusIsTheSame) {
    store_record();
    hold_fresh_lock();
    // Both output streams closed before the program starts.
    auto run =
        run_program("/bin/sh", {"/bin/sh", "-c", "exec \"$0\" --ovela-signout >&- 2>&-", PROGRAM},
                    {{"OVELA_SIGNIN_DIR", dir.string()}});
    EXPECT_EQ(run.status, 2);
    std::filesystem::remove(dir / "device.lock");
    run = run_program("/bin/sh",
                      {"/bin/sh", "-c", "exec \"$0\" --ovela-signin-state >&- 2>&-", PROGRAM},
                      {{"OVELA_SIGNIN_DIR", dir.string()}});
    EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace ovela::flows_test

// Run with no reachable session bus: every vault operation fails cleanly and fast, and a
// sign-out reports "no-vault" and writes no stamp.
#include <gtest/gtest.h>

#include <chrono>

#include "shared-signin/signin_dir.hpp"
#include "shared-signin/src/net/sign_out.hpp"
#include "tests/signin-component/temp_dir.hpp"

namespace ovela::signin {
namespace {

using Clock = std::chrono::steady_clock;

TEST(NoSecretService, EveryOperationFailsFast) {
    const auto id = vault_identity();
    const auto start = Clock::now();
    const auto record = new_shared_record("user-1", "Zm9vYmFyYmF6cXV4MTIz");
    ASSERT_TRUE(record);
    EXPECT_FALSE(write_vault(id, shared_record_to_json(*record)));
    EXPECT_FALSE(read_shared_record(id)) << "a store failure is an error, not no record";
    EXPECT_FALSE(clear_vault(id));
    // Fast means no waiting on a bus: one D-Bus call time-out alone is 25 s.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
}

TEST(NoSecretService, SignOutIsNoVaultWithoutAStamp) {
    test::TempDir tmp;
    auto ctx = make_signin_context(tmp.path(), default_client_settings("https://127.0.0.1:1"));
    auto result = sign_out(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SigninError::NoVault);
    EXPECT_EQ(result.error().word(), "no-vault");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "signed-out-at"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "device.lock"));
}

}  // namespace
}  // namespace ovela::signin

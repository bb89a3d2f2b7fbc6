// sign_out against a real Secret Service and a loopback platform: run inside the private
// keyring session.
#include "shared-signin/src/net/sign_out.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "shared-signin/signin_dir.hpp"
#include "tests/signin-component/platform_stub.hpp"
#include "tests/signin-component/temp_dir.hpp"

namespace ovela::signin {
namespace {

using namespace std::chrono_literals;

const std::string TOKEN = "Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA==";

// An origin on which nothing listens.
std::string closed_origin() {
    // The socket is bound to port 0 to get a free port, which getsockname reports, and is closed
    // without ever listening. A connection there is refused at once instead of running into a
    // time-out.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// Each test gets its own directory and stub, but the vault entry lives in the Secret Service,
// outside both. It is therefore cleared before each test, as a fatal check, and again afterwards,
// so that no record leaks into the next one.
class SignOut : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(clear_vault(vault_identity())); }
    void TearDown() override { (void)clear_vault(vault_identity()); }

    // Does not create the directory itself; tests that plant a lock or stamp file call
    // create_directories first.
    SigninContext context(ClientSettings settings) {
        return make_signin_context(tmp_.path() / "signin", std::move(settings));
    }
    void store_record() {
        ASSERT_TRUE(write_vault(vault_identity(),
                                shared_record_to_json(*new_shared_record("user-1", TOKEN))));
    }
    // Looks at the raw stored text, not at a parsed record, so an entry whose text is no valid
    // record still counts as present. A failed read gives false, like an empty vault.
    bool has_entry() {
        auto entry = open_vault_entry(vault_identity());
        auto text = (*entry)->get_text();
        return text && text->has_value();
    }
    std::filesystem::path dir() const { return tmp_.path() / "signin"; }

    test::TempDir tmp_;
    // Logout is answered with 500 on purpose: the sign-outs below must succeed although the
    // platform reports a failure.
    test::PlatformStub platform_{{{"/api/auth/logout", {500, ""}}}};
};

TEST_F(SignOut, NoRecordSendsNothingAndStillStamps) {
    auto ctx = context(platform_.settings());
    EXPECT_EQ(ctx.lock_wait, 3s);
    // Clock readings before and after the call enclose the stamp, so it must have been made during
    // this sign-out.
    const auto before = now_ms();
    auto result = sign_out(ctx);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->had_record);
    EXPECT_TRUE(platform_.seen().empty());
    EXPECT_GE(read_signed_out_at(dir()), before);
    EXPECT_LE(read_signed_out_at(dir()), now_ms());
    // The lock file must be gone after a sign-out, since one left behind makes the next attempt
    // wait and fail as busy.
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
}

TEST_F(SignOut, RecordIsLoggedOutClearedAndStamped) {
    store_record();
    auto ctx = context(platform_.settings());
    auto result = sign_out(ctx);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->had_record);
    const auto seen = platform_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/auth/logout");
    EXPECT_EQ(seen[0].body, "{\"everywhere\":true,\"refreshToken\":\"" + TOKEN + "\"}");
    EXPECT_FALSE(has_entry());
    EXPECT_GT(read_signed_out_at(dir()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
}

// The refused connection must not keep the user signed in locally: the record goes and the stamp
// is written just as when the platform answers.
TEST_F(SignOut, PlatformDownStillRemovesTheRecord) {
    store_record();
    auto ctx = context(default_client_settings(closed_origin()));
    auto result = sign_out(ctx);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->had_record);
    EXPECT_FALSE(has_entry());
    EXPECT_GT(read_signed_out_at(dir()), 0);
}

// Version 2 is not a record this code reads, so had_record is false and the token inside is not
// sent, yet the entry is still removed.
TEST_F(SignOut, InvalidStoredTextIsDeletedWithoutARequest) {
    ASSERT_TRUE(write_vault(vault_identity(),
                            R"({"v":2,"user_id":"user-1","refresh_token":")" + TOKEN + "\"}"));
    auto ctx = context(platform_.settings());
    auto result = sign_out(ctx);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->had_record);
    EXPECT_TRUE(platform_.seen().empty());
    EXPECT_FALSE(has_entry());
}

// The lock comes before every other step: with it held by someone else, the entry, the stamp and
// the platform are all left alone.
TEST_F(SignOut, BusyLockChangesNothing) {
    store_record();
    std::filesystem::create_directories(dir());
    std::ofstream(dir() / "device.lock") << "1\n";
    // A value far below any current time in milliseconds, so a rewritten stamp could not be
    // mistaken for it.
    std::ofstream(dir() / "signed-out-at") << "77\n";
    auto ctx = context(platform_.settings());
    ctx.lock_wait = 300ms;
    auto result = sign_out(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SigninError::Busy);
    EXPECT_EQ(result.error().word(), "busy");
    EXPECT_TRUE(has_entry());
    EXPECT_EQ(read_signed_out_at(dir()), 77);
    EXPECT_TRUE(platform_.seen().empty());
}

// The new stamp is the current time, or the stored one plus one if that is later. The largest
// 64-bit value has no successor, so it is passed over like garbage and negative text, and the
// current time is used.
TEST_F(SignOut, StampGrowsPastTheStoredOne) {
    struct Case {
        std::string stored;
        std::function<bool(std::int64_t, std::int64_t)> expect;  // (new stamp, now before)
    };
    // Ten million milliseconds, close to three hours, so the clock cannot catch up while the test
    // runs.
    const std::int64_t ahead = now_ms() + 10'000'000;
    const Case cases[] = {
        {std::to_string(ahead) + "\n",
         [&](std::int64_t s, std::int64_t) { return s == ahead + 1; }},
        {"9223372036854775807\n",
         [](std::int64_t s, std::int64_t before) { return s >= before && s <= now_ms(); }},
        {"garbage",
         [](std::int64_t s, std::int64_t before) { return s >= before && s <= now_ms(); }},
        {"-5", [](std::int64_t s, std::int64_t before) { return s >= before && s <= now_ms(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::filesystem::create_directories(dir());
        std::ofstream(dir() / "signed-out-at", std::ios::trunc) << c.stored;
        auto ctx = context(platform_.settings());
        const auto before = now_ms();
        ASSERT_TRUE(sign_out(ctx));
        EXPECT_TRUE(c.expect(read_signed_out_at(dir()), before)) << read_signed_out_at(dir());
    }
}

// Several sign-outs can fall within one millisecond, where the clock alone would repeat itself.
// Stepping past the stored stamp keeps them apart: three at time 1000 give 1000, 1001 and 1002.
TEST_F(SignOut, BackToBackSignOutsGiveIncreasingStamps) {
    auto ctx = context(platform_.settings());
    std::int64_t last = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(sign_out(ctx));
        const auto stamp = read_signed_out_at(dir());
        EXPECT_GT(stamp, last);
        last = stamp;
    }
}

// A link in place of the stamp is neither read through nor written through: the sign-out
// puts a stamp file of its own there, which is what the other shells read.
TEST_F(SignOut, AStampThatIsALinkIsReplaced) {
    std::filesystem::create_directories(dir());
    // A stamp read through the link would push the new one to this value plus one, past the upper
    // bound checked below.
    const std::int64_t ahead = now_ms() + 10'000'000;
    std::ofstream(tmp_.path() / "elsewhere") << ahead << "\n";
    std::filesystem::create_symlink(tmp_.path() / "elsewhere", dir() / "signed-out-at");
    auto ctx = context(platform_.settings());
    const auto before = now_ms();
    ASSERT_TRUE(sign_out(ctx));
    EXPECT_FALSE(std::filesystem::is_symlink(dir() / "signed-out-at"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir() / "signed-out-at"));
    const auto stamp = read_signed_out_at(dir());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, now_ms());
    // The link's target must still hold its old text, which shows that nothing was written through
    // the link.
    std::ifstream in(tmp_.path() / "elsewhere");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::to_string(ahead) + "\n");
}

TEST_F(SignOut, StampWriteFailureIsIgnored) {
    std::filesystem::create_directories(dir() / "signed-out-at");  // a directory in its place
    // The file inside keeps the directory from being empty, so a plain remove cannot clear the way
    // for a stamp.
    std::ofstream(dir() / "signed-out-at" / "x") << "";
    auto ctx = context(platform_.settings());
    auto result = sign_out(ctx);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->had_record);
    // The lock is released on this path too, although the stamp could not be written.
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
}

}  // namespace
}  // namespace ovela::signin

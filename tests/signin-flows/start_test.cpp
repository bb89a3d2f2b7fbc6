// The start-up hand-off against the platform stand-in and the real vault.
#include "src/signin/start.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "shared-signin/src/url/handoff.hpp"
#include "tests/signin-flows/fixture.hpp"

namespace ovela::flows_test {
namespace {

using nlohmann::json;
using shell::StartOutcome;

const std::string TICKET = "ticket-0123456789abcdef";

// Body of a good refresh. The access token "new-access" is the one the ticket request must carry;
// the parameter lets a test hand back a refresh token that should be rejected.
std::string refresh_reply(const std::string& refresh_token = NEW_TOKEN) {
    return json{{"token", "new-access"}, {"refreshToken", refresh_token}}.dump();
}

class StartTest : public SigninFlowTest {
  protected:
    // Runs the hand-off with its log captured.
    std::expected<std::string, StartOutcome> start(const std::string& address) {
        ::testing::internal::CaptureStderr();
        auto result = shell::shared_session_handoff(address);
        log = ::testing::internal::GetCapturedStderr();
        return result;
    }
    // Standard error of the latest start() call; each call overwrites it.
    std::string log;
};

TEST_F(StartTest, NoRecordSendsNothingAndKeepsTheStartAddress) {
    write_stamp(1234);
    ::testing::internal::CaptureStderr();
    // Unlike shared_session_handoff, which reports an outcome, start_shared_session gives an
    // address to load in either case: here the one passed in, since no hand-off took place.
    const std::string load = shell::start_shared_session(config::panel_address());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ovela-signin] start: own sign-in (no-record)\n");
    EXPECT_EQ(load, config::panel_address());
    EXPECT_TRUE(stand_in().received().empty());
    // The stamp found at start counts as seen, whatever the outcome.
    EXPECT_EQ(signin::load_seen_signed_out_at(), 1234);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST_F(StartTest, AFreshLockHeldElsewhereIsBusyAfterTheWait) {
    store_record();
    hold_fresh_lock();
    const auto started = std::chrono::steady_clock::now();
    auto result = start(config::panel_address());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StartOutcome::Busy);
    EXPECT_EQ(log, "[ovela-signin] start: own sign-in (busy)\n");
    // The lower bound shows that the start waited for the lock instead of giving up at once.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    // The lock comes before any request, so a busy start does not spend the stored refresh token.
    EXPECT_TRUE(stand_in().received().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"))
        << "someone else's lock is left alone";
}

// A 401 or 403 means the credentials are no longer accepted, whatever the body holds: the 403 case
// is not even JSON. The last case is refused one step later, after the refresh has already given a
// new token, and the record must go all the same.
TEST_F(StartTest, RefusedCredentialsClearTheVault) {
    struct Case {
        const char* name;
        Answer refresh;
        std::optional<Answer> ticket;
    };
    const Case cases[] = {
        {"refresh 401", {401, "{}"}, std::nullopt},
        {"refresh 403", {403, "not json"}, std::nullopt},
        {"ticket 401 after a good refresh", {200, refresh_reply()}, Answer{401, "{}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's answers and log; store_record() then puts back the record that
        // case removed.
        stand_in().reset();
        store_record();
        stand_in().answer("/api/auth/refresh", c.refresh);
        if (c.ticket) stand_in().answer("/api/sso/ticket", *c.ticket);
        auto result = start(config::panel_address());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), StartOutcome::Refused);
        EXPECT_EQ(log, "[ovela-signin] start: own sign-in (refused)\n");
        EXPECT_FALSE(stored_record()) << "the next start finds no record";
    }
}

// Failures that say nothing about the credentials must not cost the user the record: other
// statuses, a body that does not parse, and a 200 reply with a missing or wrongly typed field.
TEST_F(StartTest, AFailedRefreshIsOfflineAndLeavesTheRecord) {
    struct Case {
        const char* name;
        Answer refresh;
    };
    const Case cases[] = {
        {"server error", {503, "{}"}},
        {"not found", {404, "{}"}},
        {"not JSON", {200, "<html>"}},
        {"token missing", {200, json{{"refreshToken", NEW_TOKEN}}.dump()}},
        {"refresh token not a string", {200, json{{"token", "a"}, {"refreshToken", 5}}.dump()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stand_in().reset();
        store_record();
        // Kept to compare updated_at, which shows that the record was left alone and not rewritten
        // with the same token.
        const auto before = stored_record();
        stand_in().answer("/api/auth/refresh", c.refresh);
        auto result = start(config::panel_address());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), StartOutcome::Offline);
        EXPECT_EQ(log, "[ovela-signin] start: own sign-in (offline)\n");
        auto after = stored_record();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->refresh_token, TOKEN);
        EXPECT_EQ(after->updated_at, before->updated_at);
        // Without a usable refresh reply no ticket is requested.
        EXPECT_EQ(stand_in().paths(), std::vector<std::string>{"/api/auth/refresh"});
    }
}

TEST_F(StartTest, ATicketTimeOutAfterAGoodRefreshKeepsTheRotatedRecord) {
    store_record();
    stand_in().answer("/api/auth/refresh", {200, refresh_reply()});
    // The third field makes the route hang, so the hand-off has to end by its own time limit.
    stand_in().answer("/api/sso/ticket", {200, "{}", true});
    auto result = start(config::panel_address());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StartOutcome::Offline);
    auto after = stored_record();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->user_id, USER);
    EXPECT_EQ(after->refresh_token, NEW_TOKEN) << "the next start refreshes with the new token";
}

// A refresh token that is a string but breaks the record's rules gives NoVault, whereas one of the
// wrong type counts as Offline above. The samples are 9 characters long, 4097 characters long, and
// 28 characters with blanks in them. The old record stays, and the start stops before asking for a
// ticket.
TEST_F(StartTest, ARotatedTokenThatFailsValidationIsNoVault) {
    for (const std::string& bad : {std::string("too-short"), std::string(4097, 'a'),
                                   std::string("has a blank in it 0123456789")}) {
        // Shortened so that the 4097-character sample does not flood the trace.
        SCOPED_TRACE(bad.substr(0, 30));
        stand_in().reset();
        store_record();
        stand_in().answer("/api/auth/refresh", {200, refresh_reply(bad)});
        auto result = start(config::panel_address());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), StartOutcome::NoVault);
        EXPECT_EQ(log, "[ovela-signin] start: own sign-in (no-vault)\n");
        auto after = stored_record();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->refresh_token, TOKEN);
        EXPECT_EQ(stand_in().paths(), std::vector<std::string>{"/api/auth/refresh"});
    }
}

TEST_F(StartTest, SuccessGivesTheHandOffAddressToTheStartPath) {
    store_record();
    write_stamp(77);
    stand_in().answer("/api/auth/refresh", {200, refresh_reply()});
    stand_in().answer("/api/sso/ticket", {200, json{{"ticket", TICKET}}.dump()});
    const std::string start_address =
        "https://" + config::build_settings().panel_host + "/app/lexmora/room?x=1&y=a b#part";
    ::testing::internal::CaptureStderr();
    const std::string load = shell::start_shared_session(start_address);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ovela-signin] start: shared session \u2192 ticket hand-off\n");

    // Only the path, query and fragment travel in next, without scheme and host. They are
    // percent-encoded once as a single value: "?x=1&y=a b#part" becomes
    // "%3Fx%3D1%26y%3Da%20b%23part". Left bare, the "&" would start a new parameter and the "#"
    // would cut the address off.
    EXPECT_EQ(load, config::app_origin() + "/api/sso/session?ticket=" + TICKET +
                        "&next=%2Fapp%2Flexmora%2Froom%3Fx%3D1%26y%3Da%20b%23part");
    const auto received = stand_in().received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/api/auth/refresh");
    // Compared as parsed JSON, so spacing does not matter, while an extra field would fail.
    EXPECT_EQ(json::parse(received[0].body), json({{"refreshToken", TOKEN}}));
    EXPECT_EQ(received[1].path, "/api/sso/ticket");
    // The access token from the refresh reply authorizes the ticket request.
    EXPECT_EQ(received[1].authorization, "Bearer new-access");
    auto after = stored_record();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->user_id, USER);
    EXPECT_EQ(after->refresh_token, NEW_TOKEN);
    // The stamp present at start is noted as seen on success too, so this old sign-out does not
    // count as new later.
    EXPECT_EQ(signin::load_seen_signed_out_at(), 77);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

}  // namespace
}  // namespace ovela::flows_test

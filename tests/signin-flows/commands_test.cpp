// The five sign-in commands against the display-free window system, the real vault and the
// platform stand-in.
#include "src/signin/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>

#include "config/settings.hpp"
#include "framework/url/url.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "tests/signin-flows/fixture.hpp"

namespace ovela::flows_test {
namespace {

using nlohmann::json;
using ovela::testing::FakeWindow;

const std::string TICKET = "ticket-0123456789abcdef";

// The defaults make a reply that mint and share accept. The failure table changes one value at a
// time, such as "short" or "a.b"; the reply still parses, so those cases answer no-vault and not
// bad-reply.
std::string session_reply(const std::string& refresh_token = NEW_TOKEN,
                          const std::string& user = "user_2") {
    return json{{"user", {{"id", user}}}, {"token", "t"}, {"refreshToken", refresh_token}}.dump();
}

// Goes through the URL parser so that the text compares equal to the navigations a window records.
// The result is dereferenced at once, so the panel address has to parse.
std::string panel_href() { return url::href(*url::parse_url(config::panel_address())); }

// Both windows stand at the panel address and differ in their label, so a refusal of `further`
// with that address comes from the window and not from the page.
class CommandsTest : public SigninFlowTest {
  protected:
    void SetUp() override {
        // Runs first because it points OVELA_SIGNIN_DIR at this test's own directory and empties
        // the vault.
        SigninFlowTest::SetUp();
        main_window = app.add_window("main", config::panel_address());
        further = app.add_window("ovela-battle-1", config::panel_address());
    }

    // The page of the main window calls the command.
    fw::Request own(const std::string& name, fw::Json args = fw::Json::object()) {
        return request(name, std::move(args), main_window, config::panel_address());
    }

    // ovela_signin_state answers directly; the other four return tasks, which run starts on the
    // task pool and waits for. The last line takes any name not matched above it, so a further
    // command needs its own line before that one.
    fw::CommandResult call(const std::string& name, fw::Request r) {
        if (name == "ovela_signin_state") return shell::ovela_signin_state(r);
        if (name == "ovela_signin_mint") return run(shell::ovela_signin_mint(std::move(r)));
        if (name == "ovela_signin_share") return run(shell::ovela_signin_share(std::move(r)));
        if (name == "ovela_signin_forget") return run(shell::ovela_signin_forget(std::move(r)));
        return run(shell::ovela_signin_forget_here(std::move(r)));
    }

    // Calls with stderr captured into `log`.
    fw::CommandResult logged(const std::string& name, fw::Request r) {
        ::testing::internal::CaptureStderr();
        // call blocks until the command has answered, so what the command wrote to stderr up to
        // then is in the capture.
        auto result = call(name, std::move(r));
        log = ::testing::internal::GetCapturedStderr();
        return result;
    }

    // Held as FakeWindow so that tests can read navigations and recorded() and can plant failures.
    std::shared_ptr<FakeWindow> main_window;
    std::shared_ptr<FakeWindow> further;
    // Holds the output of the latest logged() call; call() on its own does not change it.
    std::string log;
};

TEST_F(CommandsTest, OnlyTheOwnPageMayCallAllButForget) {
    // With a record in the vault, a command that got past the caller check would have something to
    // remove or replace, which the checks after the loop would show.
    store_record();
    const std::string foreign = "https://example.com/app/lexmora";
    // The panel's own host over plain http: a matching host is not enough to pass the caller
    // check.
    const std::string http_panel = "http://" + config::build_settings().panel_host + "/";
    // Every command gets both arguments, so a refusal cannot be blamed on a missing one.
    const fw::Json args = {{"access", "a"}, {"ticket", "t"}};
    for (const char* name : {"ovela_signin_state", "ovela_signin_mint", "ovela_signin_share",
                             "ovela_signin_forget_here"}) {
        SCOPED_TRACE(name);
        // First the right page in the wrong window, then the right window with two wrong pages:
        // either mismatch alone is refused.
        EXPECT_EQ(call(name, request(name, args, further, config::panel_address())).error(), "no");
        EXPECT_EQ(call(name, request(name, args, main_window, foreign)).error(), "no");
        EXPECT_EQ(call(name, request(name, args, main_window, http_panel)).error(), "no");
        // The caller check comes before the switch.
        setenv("OVELA_SHARED_SIGNIN", "0", 1);
        // With the switch off an allowed caller gets a plain false, or signed_in false, and no
        // error. The answer "no" therefore shows which check ran first.
        EXPECT_EQ(call(name, request(name, args, further, config::panel_address())).error(), "no");
        // Without this the next command's first three checks would run with the switch off and no
        // longer cover the normal case.
        unsetenv("OVELA_SHARED_SIGNIN");
        // Not a web view window at all: the framework's own text.
        auto no_window = call(name, request(name, args, nullptr, config::panel_address()));
        EXPECT_EQ(no_window.error(), "current webview is not a WebviewWindow");
    }
    // Checked once after the loop, these cover all 20 refused calls: four commands with five calls
    // each.
    EXPECT_TRUE(stand_in().received().empty());
    EXPECT_TRUE(stored_record()) << "nothing was signed out";
    EXPECT_TRUE(main_window->navigations.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "signed-out-at"));

    // Any window may sign everyone out.
    auto forgot = call("ovela_signin_forget", request("ovela_signin_forget", fw::Json::object(),
                                                      further, "https://example.com/"));
    ASSERT_TRUE(forgot) << forgot.error();
    // True means a record was removed: the one stored at the start of the test, which the refused
    // calls left in place.
    EXPECT_EQ(*forgot, fw::Json(true));
    EXPECT_FALSE(stored_record());
}

TEST_F(CommandsTest, MissingArgumentsGetTheFrameworksText) {
    auto mint = call("ovela_signin_mint", own("ovela_signin_mint"));
    ASSERT_FALSE(mint);
    // Looks for the argument's name alone, so the rest of the framework's wording may change.
    EXPECT_NE(mint.error().find("`access`"), std::string::npos) << mint.error();
    // The ticket is present but is a number: a wrong type is reported by argument name just as a
    // missing value is.
    auto share = call("ovela_signin_share", own("ovela_signin_share", {{"ticket", 5}}));
    ASSERT_FALSE(share);
    EXPECT_NE(share.error().find("`ticket`"), std::string::npos) << share.error();
}

TEST_F(CommandsTest, TheSwitchOffAnswersFalseWithoutTouchingAnything) {
    // White space around the value is ignored, so "\t0\n" is off just like "0". The next test
    // shows that "00" is not.
    for (const char* off : {"0", " 0 ", "\t0\n"}) {
        SCOPED_TRACE(std::string("[") + off + "]");
        // SetUp runs once for the three values, so each round restores the state itself. Without
        // clearing navigations, the second round would see two entries where one is expected.
        stand_in().reset();
        store_record();
        main_window->navigations.clear();
        setenv("OVELA_SHARED_SIGNIN", off, 1);
        EXPECT_EQ(*call("ovela_signin_state", own("ovela_signin_state")),
                  json({{"signed_in", false}}));
        EXPECT_EQ(*call("ovela_signin_mint", own("ovela_signin_mint", {{"access", "a"}})),
                  fw::Json(false));
        EXPECT_EQ(*call("ovela_signin_share", own("ovela_signin_share", {{"ticket", "t"}})),
                  fw::Json(false));
        // False although a record is stored: with the switch off, forget does not look for it to
        // remove it, and the vault check below finds it still there.
        EXPECT_EQ(*call("ovela_signin_forget", own("ovela_signin_forget")), fw::Json(false));
        // forget_here still clears this window and loads the panel.
        EXPECT_EQ(*call("ovela_signin_forget_here", own("ovela_signin_forget_here")),
                  fw::Json(false));
        EXPECT_EQ(main_window->navigations, std::vector<std::string>{panel_href()});
        EXPECT_TRUE(stand_in().received().empty());
        EXPECT_TRUE(stored_record());
        EXPECT_FALSE(std::filesystem::exists(dir / "signed-out-at"));
        EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    }
    unsetenv("OVELA_SHARED_SIGNIN");
}

TEST_F(CommandsTest, StateReadsTheVaultWhenTheSwitchIsOn) {
    // The value is not read as a boolean: even "false" and "00" leave the switch on.
    for (const char* on : {"00", "false", "", "1"}) {
        SCOPED_TRACE(std::string("[") + on + "]");
        setenv("OVELA_SHARED_SIGNIN", on, 1);
        (void)signin::clear_vault(signin::vault_identity());
        // The vault was emptied just above, since the previous round left a record in it.
        // Comparing the dumped text also rules out extra fields in the answer.
        EXPECT_EQ(call("ovela_signin_state", own("ovela_signin_state"))->dump(),
                  R"({"signed_in":false})");
        store_record();
        EXPECT_EQ(call("ovela_signin_state", own("ovela_signin_state"))->dump(),
                  R"({"signed_in":true})");
    }
    // A stored text that is not a record counts as none.
    ASSERT_TRUE(signin::write_vault(signin::vault_identity(),
                                    R"({"v":2,"user_id":"u","refresh_token":"0123456789abcdef"})"));
    // The text is well-formed JSON written straight to the vault, past new_shared_record, so it is
    // the reading side that turns it down.
    EXPECT_EQ(*call("ovela_signin_state", own("ovela_signin_state")), json({{"signed_in", false}}));
    unsetenv("OVELA_SHARED_SIGNIN");
    // State answers from the vault alone and asks the platform nothing.
    EXPECT_TRUE(stand_in().received().empty());
}

// Mint takes two requests: the access token is exchanged for a ticket, and the ticket for a
// session whose user id and refresh token become the record. The vault starts empty, so the stored
// values can come only from the reply.
TEST_F(CommandsTest, MintStoresTheSessionItRedeems) {
    stand_in().answer("/api/sso/ticket", {200, json{{"ticket", TICKET}}.dump()});
    stand_in().answer("/api/sso/client-session", {200, session_reply()});
    // The access token goes out untrimmed. (A trailing blank cannot be seen here: HTTP parsers
    // drop white space at the end of a field value.)
    auto result = logged("ovela_signin_mint", own("ovela_signin_mint", {{"access", " acc ess "}}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, fw::Json(true));
    EXPECT_EQ(log, "[ovela-signin] mint: shared record written\n");
    const auto received = stand_in().received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/api/sso/ticket");
    // Two blanks follow Bearer: one separates the scheme from the token, the other is the
    // argument's own leading blank.
    EXPECT_EQ(received[0].authorization, "Bearer  acc ess");
    EXPECT_EQ(received[1].path, "/api/sso/client-session");
    // Parsed before comparing, so key order and spacing in the body do not matter.
    EXPECT_EQ(json::parse(received[1].body), json({{"ticket", TICKET}}));
    auto stored = stored_record();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->user_id, "user_2");
    EXPECT_EQ(stored->refresh_token, NEW_TOKEN);
    // Mint needs this lock, as BusyTest shows. A fresh one left behind would make the next writer
    // wait and answer busy.
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST_F(CommandsTest, ShareRedeemsTheTicketUnchanged) {
    stand_in().answer("/api/sso/client-session", {200, session_reply()});
    auto result =
        logged("ovela_signin_share", own("ovela_signin_share", {{"ticket", " " + TICKET}}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, fw::Json(true));
    EXPECT_EQ(log, "[ovela-signin] adopt: shared record written\n");
    ASSERT_EQ(stand_in().paths(), std::vector<std::string>{"/api/sso/client-session"});
    // The leading blank survives in the body. A ticket of blanks alone is turned down, but one
    // with other characters is not trimmed.
    EXPECT_EQ(json::parse(stand_in().received()[0].body), json({{"ticket", " " + TICKET}}));
    auto stored = stored_record();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->user_id, "user_2");
}

TEST_F(CommandsTest, FailuresAnswerTheirWordAndLeaveTheRecord) {
    // An empty ticket or session plants no reply for that route. The word is expected twice, as
    // the error and at the end of the log line.
    struct Case {
        const char* name;
        const char* command;
        std::string argument;
        std::optional<Answer> ticket;
        std::optional<Answer> session;
        const char* word;
        std::vector<std::string> paths;  // what reached the platform
    };
    const std::string good_ticket = json{{"ticket", TICKET}}.dump();
    // 15 characters are too few, while the 23 of TICKET pass. The length is checked before
    // redeeming, so the session route is not called.
    const std::string short_ticket = json{{"ticket", std::string(15, 't')}}.dump();
    const std::vector<std::string> both = {"/api/sso/ticket", "/api/sso/client-session"};
    const std::vector<std::string> ticket_only = {"/api/sso/ticket"};
    const std::vector<std::string> session_only = {"/api/sso/client-session"};
    // Blank arguments fail before any request. 401 and 403 become refused, 429 and 500
    // unavailable, an unusable reply bad-reply, and values that cannot form a record no-vault. An
    // access token with a line feed is not blank, so it answers unavailable, yet nothing reaches
    // the platform.
    const Case cases[] = {
        {"blank access", "ovela_signin_mint", " \t\n", std::nullopt, std::nullopt, "bad-token", {}},
        {"empty access", "ovela_signin_mint", "", std::nullopt, std::nullopt, "bad-token", {}},
        {"ticket 401", "ovela_signin_mint", "a", Answer{401, "{}"}, std::nullopt, "refused",
         ticket_only},
        {"ticket 500", "ovela_signin_mint", "a", Answer{500, "{}"}, std::nullopt, "unavailable",
         ticket_only},
        {"ticket too short", "ovela_signin_mint", "a", Answer{200, short_ticket}, std::nullopt,
         "bad-reply", ticket_only},
        {"access with a line feed",
         "ovela_signin_mint",
         "a\nb",
         Answer{200, good_ticket},
         std::nullopt,
         "unavailable",
         {}},
        {"session 403", "ovela_signin_mint", "a", Answer{200, good_ticket}, Answer{403, "{}"},
         "refused", both},
        {"session without user", "ovela_signin_mint", "a", Answer{200, good_ticket},
         Answer{200, json{{"token", "t"}, {"refreshToken", NEW_TOKEN}}.dump()}, "bad-reply", both},
        {"short refresh token", "ovela_signin_mint", "a", Answer{200, good_ticket},
         Answer{200, session_reply("short")}, "no-vault", both},
        {"bad user id", "ovela_signin_mint", "a", Answer{200, good_ticket},
         Answer{200, session_reply(NEW_TOKEN, "a.b")}, "no-vault", both},
        {"blank ticket", "ovela_signin_share", "  ", std::nullopt, std::nullopt, "bad-ticket", {}},
        {"share refused", "ovela_signin_share", TICKET, std::nullopt, Answer{401, "{}"}, "refused",
         session_only},
        {"share 429", "ovela_signin_share", TICKET, std::nullopt, Answer{429, "{}"}, "unavailable",
         session_only},
        {"share not JSON", "ovela_signin_share", TICKET, std::nullopt, Answer{200, "{"},
         "bad-reply", session_only},
        {"share short token", "ovela_signin_share", TICKET, std::nullopt,
         Answer{200, session_reply("x")}, "no-vault", session_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stand_in().reset();
        // Stores USER and TOKEN, which differ from the user_2 and NEW_TOKEN of the replies, so an
        // overwritten record would show below.
        store_record();
        if (c.ticket) stand_in().answer("/api/sso/ticket", *c.ticket);
        if (c.session) stand_in().answer("/api/sso/client-session", *c.session);
        // The std::string makes == compare the text; two const char* would be compared by address.
        const std::string key = std::string(c.command) == "ovela_signin_mint" ? "access" : "ticket";
        auto result = logged(c.command, own(c.command, {{key, c.argument}}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.word);
        const std::string prefix = key == "access" ? "mint: " : "adopt: ";
        // The whole output must equal this one line, so a token or ticket in the log would fail
        // the test too.
        EXPECT_EQ(log, "[ovela-signin] " + prefix + c.word + "\n");
        EXPECT_EQ(stand_in().paths(), c.paths);
        auto stored = stored_record();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->user_id, USER);
        EXPECT_EQ(stored->refresh_token, TOKEN);
        // The lock has to be gone after a failure as well, or the next case would run into it.
        EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    }
}

// The log line is listed because it does not follow from the command's name: share logs as adopt,
// and forget_here as forget.
struct BusyCase {
    const char* command;
    const char* log;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BusyCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.command; }

// One test per command, so that their 3 s waits run side by side.
class BusyTest : public CommandsTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyTest, AFreshLockElsewhereMakesEveryWriterBusy) {
    const BusyCase& c = GetParam();
    store_record();
    // Nothing in the test removes this file, so the command has to give up by itself.
    hold_fresh_lock();
    const fw::Json args = {{"access", "a"}, {"ticket", TICKET}};
    const auto started = std::chrono::steady_clock::now();
    auto result = logged(c.command, own(c.command, args));
    // A lower bound 100 ms under the 3 s wait leaves room for timer rounding, and with no upper
    // bound a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "busy");
    EXPECT_EQ(log, c.log);
    EXPECT_TRUE(stand_in().received().empty());
    EXPECT_TRUE(stored_record());
    // forget writes this stamp even when it finds no record, so a missing file shows that it
    // stopped before that step.
    EXPECT_FALSE(std::filesystem::exists(dir / "signed-out-at"));
    EXPECT_TRUE(main_window->navigations.empty()) << "nothing is cleared on failure";
    for (const auto& op : main_window->recorded()) EXPECT_NE(op, "clear_all_browsing_data");
}

// ovela_signin_state is not listed, as it reads the vault and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Writers, BusyTest,
    ::testing::Values(BusyCase{"ovela_signin_mint", "[ovela-signin] mint: busy\n"},
                      BusyCase{"ovela_signin_share", "[ovela-signin] adopt: busy\n"},
                      BusyCase{"ovela_signin_forget", "[ovela-signin] forget: busy\n"},
                      BusyCase{"ovela_signin_forget_here", "[ovela-signin] forget: busy\n"}),
    [](const ::testing::TestParamInfo<BusyCase>& case_info) {
        // GoogleTest allows letters, digits and underscores in these names, and no duplicates, so
        // a command may be listed once.
        return std::string(case_info.param.command);
    });

TEST_F(CommandsTest, ForgetTwiceRemovesThenFindsNothingEachTimeStamping) {
    store_record();
    auto first = logged("ovela_signin_forget", own("ovela_signin_forget"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, fw::Json(true));
    EXPECT_EQ(log, "[ovela-signin] forget: record removed\n");
    const std::int64_t stamp1 = signin::read_signed_out_at(dir);
    EXPECT_GT(stamp1, 0);
    auto logout = stand_in().received();
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0].path, "/api/auth/logout");
    // Compared as text: nlohmann::json sorts its keys, so everywhere comes before refreshToken,
    // and the body must be compact.
    EXPECT_EQ(logout[0].body, json({{"everywhere", true}, {"refreshToken", TOKEN}}).dump());

    auto second = logged("ovela_signin_forget", own("ovela_signin_forget"));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, fw::Json(false));
    EXPECT_EQ(log, "[ovela-signin] forget: no record\n");
    // Strictly greater although the calls follow each other directly: a second sign-out has to be
    // told apart from the first even when there was no record to remove.
    EXPECT_GT(signin::read_signed_out_at(dir), stamp1);
    EXPECT_EQ(stand_in().received().size(), 1u) << "no logout request without a record";

    // forget leaves this process's seen stamp alone: the watchers are to act on it.
    EXPECT_EQ(signin::load_seen_signed_out_at(), 0);
    EXPECT_TRUE(main_window->navigations.empty());
}

TEST_F(CommandsTest, ForgetHereClearsAndLoadsThePanelAddress) {
    store_record();
    // The window stands at a longer address than the panel's, so the navigation checked below
    // shows that &room=9 is dropped and the page is not merely reloaded.
    main_window->set_address(config::panel_address() + "&room=9");
    auto result = logged("ovela_signin_forget_here",
                         request("ovela_signin_forget_here", fw::Json::object(), main_window,
                                 config::panel_address() + "&room=9"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, fw::Json(true));
    EXPECT_EQ(log,
              "[ovela-signin] forget: record removed\n"
              "[ovela-signin] forget: this app clears its cookies now\n");
    const auto ops = main_window->recorded();
    const auto clear = std::find(ops.begin(), ops.end(), "clear_all_browsing_data");
    const auto navigate = std::find(ops.begin(), ops.end(), "navigate");
    ASSERT_NE(clear, ops.end());
    // Both iterators point into the one copy in ops, so < compares positions. A missing navigate
    // would give end() and still pass here; the navigations check below covers that.
    EXPECT_LT(clear, navigate) << "cleared before the reload";
    EXPECT_EQ(main_window->navigations, std::vector<std::string>{panel_href()});
    EXPECT_FALSE(stored_record());
    // The process marks its own sign-out as seen, so its watchers do not act on it again. The next
    // check rules out that both values are merely 0.
    EXPECT_EQ(signin::load_seen_signed_out_at(), signin::read_signed_out_at(dir));
    EXPECT_GT(signin::load_seen_signed_out_at(), 0);
}

TEST_F(CommandsTest, ForgetHereIgnoresAWindowThatCannotClearOrNavigate) {
    // Both window steps fail, which must not turn the answer into an error.
    main_window->failures["clear_all_browsing_data"] = "gone";
    main_window->failures["navigate"] = "gone";
    auto result = call("ovela_signin_forget_here", own("ovela_signin_forget_here"));
    ASSERT_TRUE(result) << result.error();
    // False because SetUp left the vault empty and there was no record to remove, not because of
    // the window's failures.
    EXPECT_EQ(*result, fw::Json(false));
}

}  // namespace
}  // namespace ovela::flows_test

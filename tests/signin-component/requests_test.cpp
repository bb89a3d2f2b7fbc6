/*
 * Drives the sign-in HTTP client against loopback servers and checks what goes out on the wire and
 * which NetError each kind of reply or failure becomes. Most tests start a stub or HTTPS server,
 * build a client from settings that name its origin and certificate, make one call, then compare
 * both the returned value and what the server recorded. The three do_ wrappers reduce the
 * differently typed results to one optional error, so that a single table can cover them. The
 * time-out tests share a pair of constants and a timer, and set the limits per client before it is
 * built.
 */
#include "shared-signin/src/net/requests.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "shared-signin/signin_error.hpp"
#include "tests/signin-component/platform_stub.hpp"

namespace ovela::signin {
namespace {

using namespace std::chrono_literals;
using test::Canned;
using test::PlatformStub;

// Sixteen bytes is the shortest ticket the client takes: the reply table below refuses the same
// text cut to 15.
const std::string TICKET16 = "0123456789abcdef";

// Pins the defaults that the other tests start from and then change. With one argument
// extra_ca_file stays empty; tests with their own HTTPS server pass its certificate path as the
// second.
TEST(ClientSettings, ShippedValues) {
    const auto s = default_client_settings("https://lexmora.ovela.io");
    EXPECT_EQ(s.origin, "https://lexmora.ovela.io");
    EXPECT_EQ(s.connect_timeout, 4s);
    EXPECT_EQ(s.head_timeout, 8s);
    EXPECT_EQ(s.body_timeout, 8s);
    EXPECT_TRUE(s.extra_ca_file.empty());
    EXPECT_EQ(USER_AGENT, "OvelaDesktop-Signin/0.1.0");
}

// One client makes four calls in a row, and the recorded requests are then compared by position,
// so the order of the calls must match the order of the expected table. The replies carry keys the
// client does not need, such as "x" and "name", to show that they do no harm.
TEST(Requests, SendPathHeadersAndExactBodies) {
    PlatformStub platform({
        {"/api/auth/refresh", {200, R"({"token":"acc","refreshToken":"ref","x":1})"}},
        {"/api/sso/ticket", {200, R"({"ticket":")" + TICKET16 + R"("})"}},
        {"/api/sso/client-session",
         {200, R"({"user":{"id":"u1","name":"n"},"token":"t2","refreshToken":"r2"})"}},
        {"/api/auth/logout", {204, ""}},
    });
    auto client = signin_http_client(platform.settings());

    // The token mixes a quote, a slash and a two-byte UTF-8 letter. In the expected body the quote
    // alone gains a backslash; the slash and the letter go out as they are.
    auto refreshed = refresh_tokens(client, "old\"/\xC3\xA9");
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->token, "acc");
    EXPECT_EQ(refreshed->refresh_token, "ref");

    // Spaces in the access token are kept: the one after "Bearer" plus the two leading ones make
    // three in the expected header.
    auto ticket = mint_ticket(client, "  access  token");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(*ticket, TICKET16);

    auto session = redeem_ticket(client, TICKET16);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user_id, "u1");
    EXPECT_EQ(session->token, "t2");
    EXPECT_EQ(session->refresh_token, "r2");

    // The call hands back nothing to check here, so its proof is the fourth recorded request.
    logout_everywhere(client, "ref");

    const auto seen = platform.seen();
    // Must be fatal: the loop below indexes the four expected rows by the number of requests seen.
    ASSERT_EQ(seen.size(), 4u);
    const struct {
        const char* path;
        std::string body;
        const char* authorization;  // nullptr: none
    } expected[] = {
        {"/api/auth/refresh", "{\"refreshToken\":\"old\\\"/\xC3\xA9\"}", nullptr},
        {"/api/sso/ticket", "{\"panel\":\"vesk-desktop\"}", "Bearer   access  token"},
        {"/api/sso/client-session", "{\"ticket\":\"" + TICKET16 + "\"}", nullptr},
        {"/api/auth/logout", "{\"everywhere\":true,\"refreshToken\":\"ref\"}", nullptr},
    };
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].path, expected[i].path);
        EXPECT_EQ(seen[i].body, expected[i].body);
        EXPECT_EQ(seen[i].content_type, "application/json");
        EXPECT_EQ(seen[i].user_agent, "OvelaDesktop-Signin/0.1.0");
        EXPECT_EQ(seen[i].accept, "*/*");
        EXPECT_EQ(seen[i].has_authorization, expected[i].authorization != nullptr);
        // A null pointer has no text to compare; for those rows the has_authorization check above
        // is the whole test.
        if (expected[i].authorization) {
            EXPECT_EQ(seen[i].authorization, expected[i].authorization);
        }
    }
}

// Each request with a canned reply for its path, by the outcome it must give.
struct ReplyCase {
    // Shown through SCOPED_TRACE when a case fails. Names may repeat, as "array body" does for the
    // three calls.
    const char* name;
    int status;
    // A std::string rather than a char pointer, so that a body can hold a NUL byte followed by
    // more text.
    std::string body;
    // Also decides which path the stub serves, through path_of, so it has to hold a plain pointer
    // to one of the do_ functions below.
    std::function<std::optional<NetError>(HttpClient&)> run;  // nothing: success
    std::optional<NetError> outcome;
};

// Turns the result inside out: the error if there is one, nothing on success. The tokens
// themselves are dropped, so a table row can check the outcome but not the values.
std::optional<NetError> do_refresh(HttpClient& c) {
    auto r = refresh_tokens(c, "tok");
    return r ? std::nullopt : std::optional(r.error());
}
std::optional<NetError> do_mint(HttpClient& c) {
    auto r = mint_ticket(c, "acc");
    return r ? std::nullopt : std::optional(r.error());
}
std::optional<NetError> do_redeem(HttpClient& c) {
    auto r = redeem_ticket(c, TICKET16);
    return r ? std::nullopt : std::optional(r.error());
}

// std::function::target gives a pointer to the stored function pointer, or null if the callable
// has another type. Whatever is not do_refresh or do_mint, a lambda included, falls through to the
// client-session path, so a new wrapper needs its own branch here or the stub will answer on the
// wrong path.
const char* path_of(const std::function<std::optional<NetError>(HttpClient&)>& f) {
    const auto* p = f.target<std::optional<NetError> (*)(HttpClient&)>();
    if (p && *p == &do_refresh) return "/api/auth/refresh";
    if (p && *p == &do_mint) return "/api/sso/ticket";
    return "/api/sso/client-session";
}

// The status is judged before the body: 401 and 403 are Rejected, the other statuses outside 2xx
// are Unavailable, and a 2xx reply whose body does not fit is BadReply. That is why 401 with a
// good ticket is still Rejected and 500 with a good session still Unavailable, while 204 passes
// the status check and fails on its empty body.
TEST(Requests, ReplyRules) {
    const auto R = NetError::Rejected, U = NetError::Unavailable, B = NetError::BadReply;
    const std::string good_session = R"({"user":{"id":"u"},"token":"t","refreshToken":"r"})";
    const ReplyCase cases[] = {
        {"401", 401, R"({"ticket":"0123456789abcdef"})", do_mint, R},
        {"403", 403, "", do_refresh, R},
        {"400", 400, "", do_refresh, U},
        {"404", 404, "", do_mint, U},
        {"429", 429, "", do_redeem, U},
        {"500", 500, good_session, do_redeem, U},
        {"503", 503, "", do_refresh, U},
        {"304", 304, "", do_refresh, U},
        {"204", 204, "", do_refresh, B},
        {"empty body", 200, "", do_mint, B},
        {"array body", 200, "[1,2]", do_refresh, B},
        {"array body", 200, "[]", do_mint, B},
        {"array body", 200, "[{}]", do_redeem, B},
        {"not json", 200, "{token", do_refresh, B},
        {"trailing text", 200, R"({"token":"a","refreshToken":"b"} x)", do_refresh, B},
        {"NUL then text", 200, std::string(R"({"token":"a","refreshToken":"b"})") + '\0' + "x",
         do_refresh, B},
        {"bad utf-8", 200, "{\"token\":\"\xff\",\"refreshToken\":\"b\"}", do_refresh, B},
        {"missing refreshToken", 200, R"({"token":"a"})", do_refresh, B},
        {"number token", 200, R"({"token":1,"refreshToken":"b"})", do_refresh, B},
        {"empty tokens", 200, R"({"token":"","refreshToken":""})", do_refresh, std::nullopt},
        {"201", 201, R"({"token":"a","refreshToken":"b"})", do_refresh, std::nullopt},
        {"later key wins", 200, R"({"ticket":"short","ticket":"0123456789abcdef"})", do_mint,
         std::nullopt},
        {"15-byte ticket", 200, R"({"ticket":"0123456789abcde"})", do_mint, B},
        {"16-byte ticket", 200, R"({"ticket":"0123456789abcdef"})", do_mint, std::nullopt},
        {"number ticket", 200, R"({"ticket":12345678901234567890})", do_mint, B},
        {"empty user id", 200, R"({"user":{"id":""},"token":"t","refreshToken":"r"})", do_redeem,
         B},
        {"user not object", 200, R"({"user":"u","token":"t","refreshToken":"r"})", do_redeem, B},
        {"numeric user id", 200, R"({"user":{"id":5},"token":"t","refreshToken":"r"})", do_redeem,
         B},
        {"no token", 200, R"({"user":{"id":"u"},"refreshToken":"r"})", do_redeem, B},
        {"empty refreshToken", 200, R"({"user":{"id":"u"},"token":"t","refreshToken":""})",
         do_redeem, std::nullopt},
        {"string body", 200, R"("text")", do_redeem, B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stub for each case, so that the request count below starts from nothing.
        PlatformStub platform({{path_of(c.run), {c.status, c.body}}});
        auto client = signin_http_client(platform.settings());
        EXPECT_EQ(c.run(client), c.outcome);
        // Exactly one request, whatever the outcome: a 503 or 429 is reported to the caller and
        // not tried again.
        EXPECT_EQ(platform.seen().size(), 1u);
    }
}

// The access token becomes part of the Authorization header, where a CR LF would end the line and
// begin a header of the token's choosing. The stub would answer with a valid ticket, so each
// failure here comes from the client before anything is sent.
TEST(Requests, HeaderValueWithAControlByteIsNeverSent) {
    PlatformStub platform({{"/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})"}}});
    auto client = signin_http_client(platform.settings());
    // The length 3 is needed for the NUL case: built from the bare literal, the string would stop
    // at the NUL and be a harmless "a".
    const std::string tokens[] = {"acc\ness", "acc\r\nX-Evil: 1", std::string("a\0b", 3), "a\x7F",
                                  "a\x01"};
    for (const auto& token : tokens) {
        auto ticket = mint_ticket(client, token);
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), NetError::Unavailable);
    }
    EXPECT_TRUE(platform.seen().empty());
    // A tab is allowed.
    EXPECT_TRUE(mint_ticket(client, "acc\tess"));
    // The count covers the whole test, so the one request is the tab case and none of the refused
    // tokens slipped through.
    EXPECT_EQ(platform.seen().size(), 1u);
}

// The canned reply is valid, so a client that accepted the certificate would succeed. The
// handshake fails first, and the empty record shows that the refresh token never reached the
// server.
TEST(Requests, UntrustedCertificateIsUnavailable) {
    PlatformStub platform({{"/api/auth/refresh", {200, R"({"token":"a","refreshToken":"b"})"}}});
    auto settings = platform.settings();
    settings.extra_ca_file.clear();  // the system store alone does not know the test's certificate
    auto client = signin_http_client(settings);
    auto r = refresh_tokens(client, "tok");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), NetError::Unavailable);
    EXPECT_TRUE(platform.seen().empty());
}

// The first server gives a chain of exactly ten redirects: the refresh path leads to /hop/9, and
// hops 9 down to 1 each lead one lower. /hop/0 then answers with the tokens.
TEST(Requests, FollowsAtMostTenRedirects) {
    ovela::test::HttpsServer server;
    // Atomic because the handler counts on a server thread while the test reads on its own.
    std::atomic<int> hops{0};
    server.server().Post(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        ++hops;
        const int left = std::stoi(req.matches[1]);
        if (left == 0) {
            res.set_content(R"({"token":"a","refreshToken":"b"})", "application/json");
            return;
        }
        // The handlers are registered for POST alone, so a redirect that turned the request into a
        // GET would find no route.
        res.status = 307;  // keeps the method and the body
        res.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
    server.server().Post("/api/auth/refresh", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "/hop/9");
    });
    server.start();
    auto settings = default_client_settings(server.origin(), server.cert_path().string());
    auto client = signin_http_client(settings);
    // 1 + 9 redirects: followed.
    auto ok = refresh_tokens(client, "tok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->token, "a");

    // 11 redirects: too many.
    ovela::test::HttpsServer looping;
    // Answers every POST with another redirect, so nothing but the client's own limit can end the
    // chain.
    looping.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "/api/auth/refresh");
    });
    looping.start();
    auto loop_client =
        signin_http_client(default_client_settings(looping.origin(), looping.cert_path().string()));
    auto too_many = refresh_tokens(loop_client, "tok");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), NetError::Unavailable);
    // Ten handler runs, for hops 9 to 0; the looping server does not touch this counter.
    EXPECT_EQ(hops.load(), 10);
}

// The plain server would answer with valid tokens, so following the redirect would show twice: as
// a successful result and as a hit on plain_hits.
TEST(Requests, RedirectToPlainHttpIsNotFollowed) {
    httplib::Server plain;
    std::atomic<int> plain_hits{0};
    plain.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_hits;
        res.set_content(R"({"token":"a","refreshToken":"b"})", "application/json");
    });
    // Binding comes before the thread starts, so that the port is already known when the Location
    // header is built.
    const int plain_port = plain.bind_to_any_port("127.0.0.1");
    ASSERT_GT(plain_port, 0);
    std::thread plain_thread([&] { plain.listen_after_bind(); });

    ovela::test::HttpsServer server;
    server.server().Post("/api/auth/refresh", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;  // would resend the refresh token
        res.set_header("Location",
                       "http://127.0.0.1:" + std::to_string(plain_port) + "/api/auth/refresh");
    });
    server.start();
    auto client =
        signin_http_client(default_client_settings(server.origin(), server.cert_path().string()));
    auto r = refresh_tokens(client, "secret-refresh-token");
    // Stop and join come before the assertions: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    plain.stop();
    plain_thread.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), NetError::Unavailable);
    EXPECT_EQ(plain_hits.load(), 0);
}

// A port on which something listens but never accepts or answers.
class SilentListener {
  public:
    // The address is zeroed, so bind gets port 0 and the kernel picks a free one, which
    // getsockname then reports. Once listen is called the kernel completes TCP connections by
    // itself, so a client connects and then waits in vain for the TLS handshake.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Uses the steady clock, so a change of the system time during the call cannot distort the result.
double seconds_of(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each of these gives one time-out a short value and the others a long one (LONG_WAIT), and
// only asserts that the short one ended the request: the call took at least that long, and
// far less than the long ones would have taken. A loaded machine stretches the short wait
// many times over without coming near that bound.
constexpr auto LONG_WAIT = 30s;
// For example, a 0.4 s time-out may stretch 25-fold before it reaches this bound, while a request
// ended by a 30 s one cannot come in under it.
constexpr double WELL_BELOW_LONG_WAIT = 10.0;

TEST(Requests, SilentServerFailsWithinTheTimeOuts) {
    SilentListener silent;
    auto settings = default_client_settings(silent.origin());
    settings.connect_timeout = 300ms;  // the TLS handshake never gets an answer
    settings.head_timeout = LONG_WAIT;
    settings.body_timeout = LONG_WAIT;
    auto client = signin_http_client(settings);
    // A default-made std::expected holds a value, so the ASSERT_FALSE below passes only if the
    // call really stored an error.
    std::expected<RefreshedTokens, NetError> r;
    const double took = seconds_of([&] { r = refresh_tokens(client, "tok"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), NetError::Unavailable);
    // Slightly under the 0.3 s that was set, which leaves room for timer rounding.
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, WELL_BELOW_LONG_WAIT);
    // The logout request gives up on the same time-out and tells nothing.
    EXPECT_LT(seconds_of([&] { logout_everywhere(client, "tok"); }), WELL_BELOW_LONG_WAIT);
}

TEST(Requests, NoReplyHeadIsUnavailableAfterTheHeadTimeOut) {
    // The reply is held until the stub stops, long after the request has given up.
    PlatformStub platform(
        {{"/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})", 2 * LONG_WAIT}}});
    auto settings = platform.settings(LONG_WAIT);
    // Set after the stub's settings are made with the long wait, so this is the one short limit
    // left. No status has arrived when it runs out, hence Unavailable and not BadReply.
    settings.head_timeout = 400ms;
    auto client = signin_http_client(settings);
    std::expected<std::string, NetError> r;
    const double took = seconds_of([&] { r = mint_ticket(client, "acc"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), NetError::Unavailable);
    EXPECT_GE(took, 0.39);
    EXPECT_LT(took, WELL_BELOW_LONG_WAIT);
}

// Here the status and headers do arrive, so the server counts as reached and the failure is a
// BadReply, unlike a reply whose head never comes.
TEST(Requests, StalledBodyIsABadReplyAfterTheBodyTimeOut) {
    ovela::test::HttpsServer server;
    server.server().Post("/api/auth/refresh", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             // The provider is called again after each write. The
                                             // first call sends nine bytes of JSON; the second, at
                                             // offset 9, blocks and so leaves the body unfinished.
                                             if (offset == 0) {
                                                 sink.write("{\"token\":", 9);
                                                 return true;
                                             }
                                             server.wait_for_stop(2 * LONG_WAIT);
                                             return false;
                                         });
    });
    server.start();
    auto settings = default_client_settings(server.origin(), server.cert_path().string());
    settings.connect_timeout = LONG_WAIT;
    settings.head_timeout = LONG_WAIT;
    settings.body_timeout = 400ms;
    auto client = signin_http_client(settings);
    std::expected<RefreshedTokens, NetError> r;
    const double took = seconds_of([&] { r = refresh_tokens(client, "tok"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), NetError::BadReply);
    EXPECT_GE(took, 0.39);
    EXPECT_LT(took, WELL_BELOW_LONG_WAIT);
}

TEST(Requests, ReplyBodyIsReadUpToOneMebibyte) {
    EXPECT_EQ(MAX_REPLY_BYTES, 1u << 20);
    const std::string reply = R"({"token":"a","refreshToken":"b"})";
    const struct {
        const char* name;
        std::size_t size;
        std::optional<NetError> outcome;
    } cases[] = {
        {"at the bound", MAX_REPLY_BYTES, std::nullopt},
        {"one byte more", MAX_REPLY_BYTES + 1, NetError::BadReply},
        {"eight times the bound", 8 * MAX_REPLY_BYTES, NetError::BadReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid JSON of that size: trailing white space is allowed.
        std::string body = reply;
        // Pads with spaces, which keeps the JSON valid at each size, so a refusal can come from
        // the length alone. The bound itself, 1,048,576 bytes, is still accepted.
        body.resize(c.size, ' ');
        PlatformStub platform({{"/api/auth/refresh", {200, body}}});
        auto client = signin_http_client(platform.settings());
        EXPECT_EQ(do_refresh(client), c.outcome);
    }
}

// A server that streams without end: the client stops reading at the bound and drops the
// connection, long before the body time-out, instead of buffering all it is sent.
TEST(Requests, EndlessBodyIsABadReplyAtTheBound) {
    constexpr std::size_t SERVER_LIMIT = 256u << 20;  // ends the stream if nobody stops it
    // This counter and the promise are declared before the server and so outlive it; the handler
    // reaches both by reference.
    std::atomic<std::size_t> sent{0};
    std::promise<void> refused;
    ovela::test::HttpsServer server;
    server.server().Post("/api/auth/refresh", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/json", [&](size_t offset, httplib::DataSink& sink) {
                static const std::string opening = "{\"token\":\"";
                static const std::string piece(64 << 10, 'a');
                // Opens a JSON string and then feeds it 64 KiB pieces of 'a'. The text is never
                // wrong so far, just never finished, so the client cannot stop early on a syntax
                // error.
                const std::string& data = offset == 0 ? opening : piece;
                // A failed write means the client has closed the connection. Returning false ends
                // the stream, which matters because a promise throws if it is given a value twice.
                if (!sink.write(data.data(), data.size())) {
                    refused.set_value();
                    return false;
                }
                sent += data.size();
                if (sent >= SERVER_LIMIT) sink.done();
                return true;
            });
    });
    server.start();
    auto settings = default_client_settings(server.origin(), server.cert_path().string());
    settings.body_timeout = 60s;
    auto client = signin_http_client(settings);
    std::expected<RefreshedTokens, NetError> r;
    const double took = seconds_of([&] { r = refresh_tokens(client, "tok"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), NetError::BadReply);
    EXPECT_LT(took, 30.0) << "the body time-out, not the bound, ended the read";
    // The server learns that nobody reads any more; what it got out by then is the bound plus
    // what the connection's buffers hold, far below its own limit.
    EXPECT_EQ(refused.get_future().wait_for(10s), std::future_status::ready);
    // Read after the refusal, when the stream is over: 32 MiB at most, against the 256 MiB the
    // server was ready to send.
    EXPECT_LT(sent.load(), 32 * MAX_REPLY_BYTES);
}

// Most kinds have a fixed word; Other takes its word from the text stored beside it.
TEST(Requests, NetErrorWords) {
    EXPECT_EQ(signin_error_from(NetError::Rejected).word(), "refused");
    EXPECT_EQ(signin_error_from(NetError::Rejected).kind, SigninError::Refused);
    EXPECT_EQ(signin_error_from(NetError::Unavailable).word(), "unavailable");
    EXPECT_EQ(signin_error_from(NetError::BadReply).word(), "bad-reply");
    EXPECT_EQ((SigninError{SigninError::Busy, {}}).word(), "busy");
    EXPECT_EQ((SigninError{SigninError::NoVault, {}}).word(), "no-vault");
    EXPECT_EQ((SigninError{SigninError::Other, "bad-token"}).word(), "bad-token");
}

}  // namespace
}  // namespace ovela::signin

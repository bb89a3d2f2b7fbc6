// The GTK layer's parts that need no display: the error status mapping, the local page
// addresses and content types, and the hand-off of work to the main loop.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/local_scheme.hpp"
#include "framework/gtk/main_queue.hpp"
#include "framework/gtk/web_error_status.hpp"
#include "framework/gtk/window.hpp"

namespace {

using namespace ovela::fw::gtk;
using namespace std::chrono_literals;

// One expected mapping. The WebKit and GLib domains are quarks handed out at run time, so the rows
// are built inside the test and cannot be compile-time constants.
struct ErrorCase {
    GQuark domain;
    int code;
    int status;
};

TEST(WebErrorStatus, MapsTheEnginesErrorsOntoTheStatusNumbers) {
    // GLib gives equal strings the same quark, so this equals the domain that other code in the
    // process registers under that name.
    const GQuark soup = g_quark_from_string("soup-session-error-quark");
    const std::vector<ErrorCase> cases{
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 12},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 0},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, 16},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, 12},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 16},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, 9},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 6},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 11},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, 13},
        {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 18},
        {G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, 18},
        {G_IO_ERROR, G_IO_ERROR_INVALID_DATA, 8},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, 16},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
        {G_TLS_ERROR, G_TLS_ERROR_EOF, 9},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, 8},
        {soup, 0, 8},   // parsing
        {soup, 2, 15},  // too many redirects
        {soup, 4, 15},  // redirect without a location
        {g_quark_from_string("some-other-error-quark"), 1, 0},
    };
    for (const auto& c : cases) {
        // The error lives on the stack and its message is a literal, so nothing may free it with
        // g_error_free or write to the message.
        GError error{c.domain, c.code, const_cast<char*>("x")};
        // On failure the domain is printed by name, because a quark's number can differ from run
        // to run.
        EXPECT_EQ(web_error_status(&error), c.status)
            << g_quark_to_string(c.domain) << " " << c.code;
    }
    // No error at all gives the same 0 as a domain the mapping does not know.
    EXPECT_EQ(web_error_status(nullptr), 0);
}

TEST(WebErrorStatus, CertificateFlagsPickTheMostSpecificStatus) {
    // The flags form a bit mask and several may be set at once. The joined rows fix who wins:
    // expired with bad identity gives 2, not 1, and revoked with expired gives 4. An empty mask
    // falls back to 5, as an unknown authority does.
    const std::vector<std::pair<int, int>> cases{
        {G_TLS_CERTIFICATE_UNKNOWN_CA, 5},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, 1},
        {G_TLS_CERTIFICATE_EXPIRED, 2},
        {G_TLS_CERTIFICATE_REVOKED, 4},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, 5},
        {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY, 1},
        {G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_BAD_IDENTITY, 2},
        {G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_EXPIRED, 4},
        {0, 5},
    };
    // Joining two flags with | yields an int in C++, so the rows hold ints and the cast turns them
    // back.
    for (const auto& [flags, status] : cases)
        EXPECT_EQ(tls_error_status(GTlsCertificateFlags(flags)), status) << flags;
}

TEST(LocalPages, AddressesAndTheirKind) {
    // A leading slash is not doubled, and an empty path still gets the slash after the host,
    // without which the address would not count as local below.
    EXPECT_EQ(local_page_address("index.html"), "ovela-app://localhost/index.html");
    EXPECT_EQ(local_page_address("/index.html"), "ovela-app://localhost/index.html");
    EXPECT_EQ(local_page_address(""), "ovela-app://localhost/");
    const std::vector<std::pair<std::string, bool>> kinds{
        {"ovela-app://localhost/index.html", true},
        {"ovela-app://localhost/", true},
        {"ovela-app://localhost", false},
        {"ovela-app://localhost.evil/x", false},
        {"ovela-app://localhostx/", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [address, local] : kinds)
        EXPECT_EQ(is_local_page_address(address), local) << address;
}

TEST(LocalPages, ContentTypeFollowsTheExtension) {
    // The bare "/" counts as an HTML page. A name that is nothing but an extension ("/.html") or
    // has no dot ("/html") falls back to the general binary type.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/index.html", "text/html; charset=utf-8"},
        {"/", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/a/b/style.css", "text/css; charset=utf-8"},
        {"/logo.png", "image/png"},
        {"/.html", "application/octet-stream"},
        {"/html", "application/octet-stream"},
        {"/data.bin", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// Runs the default main context on this thread until done holds or time is up.
void spin_until(const std::function<bool()>& done, std::chrono::milliseconds max = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + max;
    // FALSE keeps the iteration from blocking, so the deadline is still looked at when no work
    // arrives. Running out of time is not reported, so callers must check their condition again
    // afterwards.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
}

TEST(MainQueue, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
    auto queue = std::make_shared<MainQueue>();
    // This thread plays the main thread, because it is the one that iterates the default context
    // in spin_until.
    const auto main_id = std::this_thread::get_id();
    // A plain vector is enough as long as the work runs on this thread, which also reads the size.
    // The flag below is atomic because misplaced work would write it from elsewhere.
    std::vector<int> order;
    std::atomic<bool> all_on_main = true;
    std::thread poster([&] {
        // The copy of i gives the items the values 0 to 49; a reference would point at a loop
        // variable that is gone when they run.
        for (int i = 0; i < 50; ++i)
            queue->post([&, i] {
                if (std::this_thread::get_id() != main_id) all_on_main = false;
                order.push_back(i);
            });
    });
    // Nothing iterates the loop until the poster has ended, so post must return without waiting
    // for its work, or this join would hang.
    poster.join();
    spin_until([&] { return order.size() == 50; });
    // Stops here on a short list, since the loop below indexes up to 49.
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(all_on_main);
    queue->close();
}

TEST(MainQueue, CallWaitsForItsValueOffTheMainThreadAndRunsAtOnceOnIt) {
    auto queue = std::make_shared<MainQueue>();
    const auto main_id = std::this_thread::get_id();
    // The async policy forces a second thread. A deferred call would run on this thread inside
    // get, and wait_for would never report it ready.
    auto answer = std::async(std::launch::async, [&] {
        return queue->call([&] { return std::this_thread::get_id() == main_id ? 42 : -1; });
    });
    // This thread has to run the queued work itself, so going straight to get would leave both
    // threads waiting for each other.
    spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; });
    auto got = answer.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 42);
    // On the main thread: no queueing, so no loop iteration is needed.
    auto direct = queue->call([] { return std::string("now"); });
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, "now");
    queue->close();
}

TEST(MainQueue, AClosedLoopRefusesWorkAndReleasesThoseWaiting) {
    auto queue = std::make_shared<MainQueue>();
    std::atomic<bool> ran = false;
    auto waiting = std::async(std::launch::async, [&] {
        // Queued but never run: the loop closes first.
        return queue->call([&] {
            ran = true;
            return 1;
        });
    });
    // Give the call time to be queued, then close without iterating.
    std::this_thread::sleep_for(100ms);
    // The caller is blocked in call and nobody iterates the loop, so closing is what lets get
    // below return. Had the call not been queued yet, it would meet the closed queue and give the
    // same error.
    queue->close();
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), LOOP_GONE);
    EXPECT_FALSE(queue->post([&] { ran = true; }));
    // Asked from another thread, because on the main thread call runs its work directly, without
    // the queue.
    auto late = std::async(std::launch::async, [&] { return queue->call([] { return 2; }); }).get();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), LOOP_GONE);
    // The condition never holds, so this iterates for the full 100 ms and gives leftover work its
    // chance to run before the flag is read.
    spin_until([] { return false; }, 100ms);
    EXPECT_FALSE(ran);
}

}  // namespace

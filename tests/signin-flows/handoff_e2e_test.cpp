// The start-up hand-off in the running shell: a shared record in a private keyring, the
// platform stand-in on loopback, the test variant of the program in a real window. The main
// window must open the hand-off address while window.__OV_PANEL_URL names the start address.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/record.hpp"
#include "shared-signin/vault.hpp"
#include "tests/signin-flows/common.hpp"
#include "tests/signin-flows/stand_in.hpp"
#include "tests/support/spawn_arguments.hpp"

namespace ovela::flows_test {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string TICKET = "ticket-0123456789abcdef";

// What a page saw, posted back to the stand-in.
const char* const REPORTING_PAGE = R"(<!doctype html><html><body><script>
fetch('/report', {method: 'POST', body: JSON.stringify({
  href: location.href, panel_url: window.__OV_PANEL_URL, cookie: document.cookie})});
</script></body></html>)";

// Keeps reports in order of arrival and removes none, so index 0 stays the hand-off page and index
// 1 the reload, however late the test asks.
class Reports {
  public:
    void add(std::string body) {
        {
            // The inner block frees the mutex before notify_all, so a woken waiter does not block
            // on it straight away.
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(body));
        }
        cv_.notify_all();
    }
    // The n-th report (from 0), waiting for it at most `within`.
    std::optional<std::string> nth(std::size_t n, std::chrono::seconds within) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so a report that came earlier is returned at
        // once. For n = 1 two reports must be there; a timeout gives nullopt.
        if (!cv_.wait_for(lock, within, [&] { return reports_.size() > n; })) return std::nullopt;
        // Copied while the lock is held, because add may move the vector's elements.
        return reports_[n];
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> reports_;
};

// The program, its output streams going to a file; stopped when the handle goes.
class Shell {
  public:
    Shell(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& log) {
        // Must outlive the posix_spawn call below, which takes argv and envp from it.
        const ovela::test::SpawnArguments spawn(argv, env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // File actions run in the order added, so descriptor 1 is already the log when it is
        // copied to 2. Both then share one file offset and do not overwrite each other's lines.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc =
            posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, spawn.argv(), spawn.envp());
        posix_spawn_file_actions_destroy(&actions);
        // Throwing here means the destructor does not run. With pid_ still 0, its kill would
        // signal the test's whole process group.
        if (rc != 0) throw std::runtime_error("spawn failed");
    }
    // Asks with SIGTERM and polls 50 times at 100 ms, about 5 s, before it forces the end with
    // SIGKILL. Both paths reap the child, so no zombie is left.
    ~Shell() {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50; ++i) {
            // Returns as soon as the child is reaped, since its pid may then be given to another
            // process and must not be signalled.
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(100ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // A copy would signal and wait for the same pid a second time.
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

  private:
    pid_t pid_ = 0;
};

// A file that cannot be opened gives an empty text, so this can be used in failure messages.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SigninInTheRunningShell, HandOffAtStartThenASignOutElsewhereReloadsWithoutCookies) {
    // Declared before platform, whose handlers refer to it, and so destroyed after it.
    Reports reports;
    PlatformStandIn platform([&](httplib::Server& server) {
        // The session route signs the web view in with a cookie.
        server.Get("/api/sso/session", [](const httplib::Request&, httplib::Response& res) {
            // Without HttpOnly the page's script can read the cookie, and Path=/ makes it visible
            // on the start page too.
            res.set_header("Set-Cookie", "sid=signed-in; Path=/; Secure");
            res.set_content(REPORTING_PAGE, "text/html");
        });
        server.Get("/app/lexmora/room", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(REPORTING_PAGE, "text/html");
        });
        server.Post("/report", [&](const httplib::Request& req, httplib::Response& res) {
            reports.add(req.body);
            res.set_content("{}", "application/json");
        });
    });
    platform.answer("/api/auth/refresh",
                    {200, json{{"token", "new-access"}, {"refreshToken", NEW_TOKEN}}.dump()});
    platform.answer("/api/sso/ticket", {200, json{{"ticket", TICKET}}.dump()});

    auto record = signin::new_shared_record(USER, TOKEN);
    ASSERT_TRUE(record);
    ASSERT_TRUE(
        signin::write_vault(signin::vault_identity(), signin::shared_record_to_json(*record)));

    // Declared before shell, so the program is stopped before the directory with its log goes.
    TempDir temp;
    // The query and the fragment are there to show that both survive the hand-off.
    const std::string start = "https://" + platform.host() + "/app/lexmora/room?x=1#part";
    Shell shell({OVELA_SHELL_EXECUTABLE, start},
                {{"OVELA_TEST_PANEL_HOST", platform.host()},
                 {"OVELA_TEST_CA_FILE", platform.cert_path()},
                 {"OVELA_SIGNIN_DIR", (temp.path() / "signin").string()}},
                temp.path() / "shell.log");

    // Hang bounds: a window starts in seconds, and the watchers check every 1.5 s.
    auto report = reports.nth(0, 60s);
    ASSERT_TRUE(report) << "the session page never reported; shell output:\n"
                        << read_file(temp.path() / "shell.log");
    const json seen = json::parse(*report);
    // The start address travels in next with / as %2F, ? as %3F, = as %3D and # as %23. Unescaped,
    // the # would end the query and cut off "part".
    EXPECT_EQ(seen["href"], "https://" + platform.host() + "/api/sso/session?ticket=" + TICKET +
                                "&next=%2Fapp%2Flexmora%2Froom%3Fx%3D1%23part");
    EXPECT_EQ(seen["panel_url"], start);
    EXPECT_EQ(seen["cookie"], "sid=signed-in");
    EXPECT_NE(read_file(temp.path() / "shell.log")
                  .find("[ovela-signin] start: shared session \u2192 ticket hand-off\n"),
              std::string::npos);
    auto stored = signin::read_shared_record(signin::vault_identity());
    ASSERT_TRUE(stored && stored->has_value());
    // The refresh replaced the stored TOKEN, and the new one was written back to the vault.
    EXPECT_EQ((*stored)->refresh_token, NEW_TOKEN);

    // Another process signs out: the watchers clear the cookies and load the start address.
    const std::string signout = std::string(OVELA_SHELL_EXECUTABLE) + " --ovela-signout >/dev/null";
    // The same sign-in directory lets the running shell notice the sign-out. The assignments apply
    // to this one command, and the single quotes keep blanks in paths together.
    const std::string env = "OVELA_SIGNIN_DIR='" + (temp.path() / "signin").string() +
                            "' OVELA_TEST_PANEL_HOST='" + platform.host() +
                            "' OVELA_TEST_CA_FILE='" + platform.cert_path() + "' ";
    ASSERT_EQ(std::system((env + signout).c_str()), 0);
    auto reloaded = reports.nth(1, 60s);
    ASSERT_TRUE(reloaded) << "no reload after the sign-out; shell output:\n"
                          << read_file(temp.path() / "shell.log");
    const json after = json::parse(*reloaded);
    EXPECT_EQ(after["href"], "https://" + platform.host() + "/app/lexmora/room?x=1#part");
    // The cookie's path covers this page, so it would be reported here had it not been cleared
    // before the load.
    EXPECT_EQ(after["cookie"], "") << "the browsing data were cleared first";
    EXPECT_NE(read_file(temp.path() / "shell.log")
                  .find("[ovela-signin] signed out elsewhere: clearing this app's cookies and "
                        "showing the sign-in wall\n"),
              std::string::npos);
}

}  // namespace
}  // namespace ovela::flows_test

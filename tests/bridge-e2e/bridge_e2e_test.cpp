// The bridge script and the offline page in the real shell: the test variant of the program in
// a real WebKitGTK window, its panel host a loopback HTTPS server whose pages report what they
// see back to the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/shell_under_test.hpp"

namespace ovela::test {
namespace {

const char* const PANEL_PATH = "/app/lexmora";

// A page that reports `what` (and its own address) once it has run for delay_ms, then runs
// extra_script.
std::string page(const std::string& what, int delay_ms, const std::string& extra_script = "",
                 const std::string& body = "") {
    return report_page("setTimeout(function(){report('" + what + "');}, " +
                           std::to_string(delay_ms) + ");\n" + extra_script,
                       body);
}

class BridgeE2E : public ::testing::Test {
  protected:
    void SetUp() override { collect_reports(server_, log_); }
    void serve(const std::string& path, std::string html) {
        serve_page(server_, path, std::move(html), log_);
    }
    std::string start_address() const {
        return server_.origin() + PANEL_PATH + "?standalone=1&sv=1.1.0.13";
    }
    void TearDown() override {
        if (HasFailure() && shell_) std::cerr << "shell output:\n" << shell_->output() << "\n";
    }
    void run_shell(bool speech_program = false) {
        // Stand-ins decide whether the speech program is found; nothing is ever spoken.
        home_.add_program("which",
                          speech_program ? "[ \"$1\" = spd-say ] && exit 0\nexit 1" : "exit 1");
        home_.add_program("spd-say", "exit 0");
        shell_ = std::make_unique<ShellProcess>(
            OVELA_SHELL_EXECUTABLE, std::vector<std::string>{start_address()}, home_, server_);
    }

    TempHome home_;
    HttpsServer server_;
    ReportLog log_;
    std::unique_ptr<ShellProcess> shell_;
};

// What the window's own guard has counted, as a page of it can read: the bounce record it keeps
// in the session storage, "" before its first bounce.
const char* const BOUNCE_RECORD = "sessionStorage.getItem('ovela.scope.bounce')||''";

TEST_F(BridgeE2E, LauncherEntryIsSentBackToTheStartAtMostThreeTimes) {
    // The start page always leaves for the launcher entry; the guard brings the window back
    // three times within 15 s and then lets it stay. The entry page reports, once it has been
    // there a while, what the guard had counted. Only a report of the fourth load counts: one
    // of a load that lingered before the window was sent back would be no stay.
    serve(PANEL_PATH, page("start", 0, "setTimeout(function(){location.href='/';}, 100);"));
    serve("/", report_page(std::string("setTimeout(function(){report('root-stayed',") +
                           BOUNCE_RECORD + ");},1500);"));
    server_.start();
    run_shell();
    ASSERT_TRUE(log_.wait_served("/", 4, 60s));
    const auto fourth = log_.served_at("/")[3];
    std::optional<PageReport> stayed;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !stayed && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        for (const auto& report : log_.all("root-stayed"))
            if (report.at > fourth) stayed = report;
    }
    ASSERT_TRUE(stayed) << log_.text();
    EXPECT_EQ(stayed->href, server_.origin() + "/");
    EXPECT_NE(stayed->value.find("\"n\":3,"), std::string::npos) << stayed->value;
    EXPECT_EQ(log_.count_served(PANEL_PATH), 4);
    EXPECT_EQ(log_.count_served("/"), 4);
    // Every return loaded the start address itself, query and all.
    for (const auto& q : log_.queries(PANEL_PATH)) EXPECT_EQ(q, "standalone=1;sv=1.1.0.13;");
}

TEST_F(BridgeE2E, PageBelowTheOwnPanelPathStays) {
    serve(PANEL_PATH, page("start", 0,
                           "setTimeout(function(){location.href='" + std::string(PANEL_PATH) +
                               "/play/1';}, 100);"));
    // The guard counts every bounce before it sends the window away: an empty record shows
    // that it never meant to, however slowly a wrong bounce would have loaded.
    serve(std::string(PANEL_PATH) + "/play/1",
          report_page(std::string("setTimeout(function(){report('play-stayed',") + BOUNCE_RECORD +
                      ");},1500);"));
    server_.start();
    run_shell();
    const auto stayed = log_.wait_for("play-stayed", 60s);
    ASSERT_TRUE(stayed);
    EXPECT_EQ(stayed->href, server_.origin() + PANEL_PATH + "/play/1");
    EXPECT_EQ(stayed->value, "");
    EXPECT_EQ(log_.count_served(PANEL_PATH), 1);
}

// A child frame asks for native speech the way the panel does and reports what it hears, or
// that it heard nothing after no_pong_ms.
std::string child_script(int no_pong_ms) {
    return "var heard=false;\n"
           "window.addEventListener('message',function(e){if(e.data&&e.data.type==="
           "'ovela.tts.pong'&&!heard){heard=true;report('pong');}});\n"
           "parent.postMessage({type:'ovela.tts.ping'},'*');\n"
           "setTimeout(function(){if(!heard)report('no-pong');}," +
           std::to_string(no_pong_ms) + ");\n";
}

struct SpeechCase {
    const char* name;
    bool speech_program;
    const char* heard;   // the report that must come
    const char* absent;  // the report that must not
    // How long the frame waits for an answer before it reports none. Where the answer must
    // come, this is a hang bound, so that a slow answer is no "no-pong"; where none may come,
    // it is the time given to a wrong answer to show.
    int no_pong_ms;
};

class ChildFrameSpeech : public BridgeE2E, public ::testing::WithParamInterface<SpeechCase> {};

TEST_P(ChildFrameSpeech, PongOnlyWhenTheSpeechProgramIsThere) {
    serve(PANEL_PATH, page("start", 0, "", "<iframe src=\"/child\"></iframe>"));
    serve("/child", page("child", 0, child_script(GetParam().no_pong_ms)));
    server_.start();
    run_shell(GetParam().speech_program);
    ASSERT_TRUE(log_.wait_for("child", 60s));
    EXPECT_TRUE(
        log_.wait_for(GetParam().heard, std::chrono::milliseconds(GetParam().no_pong_ms) + 30s));
    EXPECT_TRUE(log_.all(GetParam().absent).empty());
}

INSTANTIATE_TEST_SUITE_P(BridgeE2E, ChildFrameSpeech,
                         ::testing::Values(SpeechCase{"ProgramFound", true, "pong", "no-pong",
                                                      60000},
                                           SpeechCase{"NoProgram", false, "no-pong", "pong", 3000}),
                         [](const auto& test) { return std::string(test.param.name); });

// A port on loopback that nothing listens on: bound for a moment, then closed again.
int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(addr.sin_port);
}

// The start page leaves for an address that cannot be reached; the offline page that takes
// its place must retry the start address exactly, "&" included, about 10 s later.
TEST_F(BridgeE2E, OfflinePageRetriesTheStartAddressExactly) {
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    serve(PANEL_PATH, page("start", 0,
                           "if(!sessionStorage.getItem('left')){sessionStorage.setItem('left','1');"
                           "setTimeout(function(){location.href='" +
                               unreachable + "';},100);}"));
    server_.start();
    run_shell();
    ASSERT_TRUE(log_.wait_served(PANEL_PATH, 1, 60s));
    // The retry comes 10 s after the offline page was shown, which is after the first load:
    // at least that long (as the server saw both), and within a bound only a hang passes.
    ASSERT_TRUE(log_.wait_served(PANEL_PATH, 2, 60s));
    const auto served_at = log_.served_at(PANEL_PATH);
    ASSERT_EQ(served_at.size(), 2u);
    EXPECT_GE(served_at[1] - served_at[0], 10s);
    const auto queries = log_.queries(PANEL_PATH);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1], "standalone=1;sv=1.1.0.13;");
}

// Calls whose arguments are nested at the bound, one level past it, and far past it with
// another key after the deep value (as deep as the page's own JSON.stringify can write, which
// the page API uses). Each gets its answer, and the shell still answers a call after them.
const char* const DEEP_CALLS = R"JS(
const nest = (n) => JSON.parse('['.repeat(n) + ']'.repeat(n));
const writable = (n) => { try { JSON.stringify(nest(n)); return true; } catch (e) { return false; } };
let far = 100000;
while (far > 1000 && !writable(far)) far = Math.floor(far / 2);
const calls = {900001: {a: nest(126)},
               900002: {a: nest(127)},
               900003: {a: nest(far), b: 1}};
const answers = {};
const outcome = (p) => p.then((v) => 'ok:' + JSON.stringify(v), (e) => 'err:' + e);
addEventListener('load', () => {
  Promise.all(Object.keys(calls).map((key) =>
    outcome(window.__OVELA_SHELL__.invoke('tts_stop', calls[key])).then((a) => { answers[key] = a; })))
  .then(() => window.__OVELA_SHELL__.invoke('tts_available').then(
    (v) => report('deep', {answers: answers, after: 'ok:' + v}),
    (error) => report('deep', {answers: answers, after: 'err:' + error})));
});
)JS";

TEST_F(BridgeE2E, ACallNestedTooDeeplyIsMalformedAndTheShellLives) {
    serve(PANEL_PATH, report_page(DEEP_CALLS));
    server_.start();
    run_shell();
    auto deep = log_.wait_for("deep", 30s);
    ASSERT_TRUE(deep) << log_.text();
    EXPECT_EQ(deep->value,
              R"({"answers":{"900001":"ok:null","900002":"err:malformed command call",)"
              R"("900003":"err:malformed command call"},"after":"ok:false"})");
    EXPECT_FALSE(shell_->wait_exit(0ms));
}

}  // namespace
}  // namespace ovela::test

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
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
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
    // The report named what, once there is one within max, and no longer than the shell runs.
    std::optional<PageReport> wait_while_running(const std::string& what,
                                                 std::chrono::milliseconds max) {
        const auto deadline = std::chrono::steady_clock::now() + max;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto report = log_.wait_for(what, 500ms)) return report;
            if (shell_->wait_exit(0ms)) return log_.wait_for(what, 0ms);
        }
        return std::nullopt;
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

// A sandboxed child frame of the panel page tries every way to a call: the page channel's
// event on its own document and on the top page's, the native handler, the page API of its own
// and of the top page. A call that got through would emit "forged"; the top page listens for
// it, then emits "control" itself once the child has tried everything: events arrive in order.
const char* const SANDBOXED_CHILD = R"JS(
const seen = {api: typeof window.__OVELA_SHELL__,
              handler: !!(window.webkit && window.webkit.messageHandlers &&
                          window.webkit.messageHandlers.ovelaShell)};
const forged = (id) => JSON.stringify({id: id, name: 'plugin:event|emit', args: {event: 'forged'}});
document.dispatchEvent(new CustomEvent('ovela-shell:call', {detail: forged(1)}));
try { parent.document.dispatchEvent(new CustomEvent('ovela-shell:call', {detail: forged(2)}));
      seen.parent_document = 'reached'; } catch (e) { seen.parent_document = 'unreachable'; }
try { window.webkit.messageHandlers.ovelaShell.postMessage(location.href + '\n' + forged(3)); } catch (e) {}
try { parent.__OVELA_SHELL__.invoke('plugin:event|emit', {event: 'forged'}); seen.parent_api = 'reached'; }
catch (e) { seen.parent_api = 'unreachable'; }
parent.postMessage({seen: seen}, '*');
)JS";

const char* const SANDBOXING_PAGE = R"JS(
const shell = window.__OVELA_SHELL__;
let forged = 0;
addEventListener('load', async () => {
  await shell.listen('forged', () => { forged++; });
  await shell.listen('control', (e) => report('sandboxed', {seen: e.payload, forged: forged}));
  addEventListener('message', (e) => shell.invoke('plugin:event|emit', {event: 'control', payload: e.data.seen}));
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.srcdoc = '<script>' + %CHILD% + '</' + 'script>';
  document.body.appendChild(frame);
});
)JS";

TEST_F(BridgeE2E, ASandboxedChildFrameReachesNoChannel) {
    std::string page = SANDBOXING_PAGE;
    const std::string mark = "%CHILD%";
    page.replace(page.find(mark), mark.size(), nlohmann::json(SANDBOXED_CHILD).dump());
    serve(PANEL_PATH, report_page(page));
    server_.start();
    run_shell();
    auto sandboxed = log_.wait_for("sandboxed", 30s);
    ASSERT_TRUE(sandboxed) << log_.text();
    EXPECT_EQ(sandboxed->value,
              R"({"seen":{"api":"undefined","handler":false,"parent_document":"unreachable",)"
              R"("parent_api":"unreachable"},"forged":0})");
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

// The shell's own commands called with arguments that are no object: a command that reads
// none runs, one that reads some names its first key, and a name the gate refuses gets its
// refusal.
TEST_F(BridgeE2E, ArgumentsThatAreNoObjectHoldNoKeys) {
    serve(PANEL_PATH, report_page(R"JS(
const shell = window.__OVELA_SHELL__;
const outcome = (p) => p.then((v) => 'ok:' + JSON.stringify(v), (e) => 'err:' + e);
addEventListener('load', async () => {
  report('answers', [
    await outcome(shell.invoke('tts_stop', [])),
    await outcome(shell.invoke('tts_available', 'x')),
    await outcome(shell.invoke('tts_speak', [])),
    await outcome(shell.invoke('ovela_open_app_window', 5)),
    await outcome(shell.invoke('no_such_command', [])),
  ]);
});
)JS"));
    server_.start();
    run_shell();
    auto answers = log_.wait_for("answers", 30s);
    ASSERT_TRUE(answers) << log_.text();
    EXPECT_EQ(answers->value,
              R"(["ok:null","ok:false",)"
              R"("err:invalid args `text` for command `tts_speak`: command tts_speak missing )"
              R"(required key text",)"
              R"("err:invalid args `url` for command `ovela_open_app_window`: command )"
              R"(ovela_open_app_window missing required key url",)"
              R"("err:Command no_such_command not allowed by ACL"])");
}

// The main page calls in rounds of 10,000 at once, a third each of a command answered in place,
// a name the gate refuses and a command answered later from a task; in five of the rounds it
// also opens a further window. Each further window fires thousands of calls, asks to be closed
// and fires thousands more, so that it closes while its calls are on their way. The main page
// checks every answer it gets, then waits until the further windows are gone.
const int FLOOD_ROUNDS = 30;
const int FLOOD_CALLS = 10000;
const int FLOOD_WINDOWS = 5;

const char* const FLOOD_MAIN = R"JS(
const shell = window.__OVELA_SHELL__;
const ROUNDS = %ROUNDS%, CALLS = %CALLS%, WINDOWS = %WINDOWS%;
let answered = 0, wrong = 0, first = '';
const expect = (p, want) => p.then((v) => 'ok:' + JSON.stringify(v), (e) => 'err:' + e)
  .then((got) => { answered++; if (got !== want) { wrong++; first = first || got; } });
const call = (i) => {
  switch (i % 3) {
    case 0: return expect(shell.invoke('tts_available'), 'ok:false');
    case 1: return expect(shell.invoke('ovela_no_such'), 'err:Command ovela_no_such not allowed by ACL');
    default: return expect(shell.invoke('ovela_window_ctl', {op: 'none'}), 'err:ovela_window_ctl: unknown op');
  }
};
const further = async () =>
  (await shell.invoke('plugin:window|get_all_windows')).filter((l) => l.startsWith('ovela-battle-')).length;
addEventListener('load', async () => {
  const every = Math.floor(ROUNDS / WINDOWS);
  for (let round = 1; round <= ROUNDS; round++) {
    const calls = [];
    if (round % every === 0)
      calls.push(expect(shell.invoke('ovela_open_window', {url: location.origin + '/app/lexmora/flood',
                                                           label: 'ovela-battle-' + round}), 'ok:null'));
    for (let i = 0; i < CALLS; i++) calls.push(call(i));
    await Promise.all(calls);
  }
  report('flooded', {answered: answered, wrong: wrong, first: first});
  while (await further() > 0) {}
  report('closed');
});
)JS";

const char* const FLOOD_FURTHER = R"JS(
const shell = window.__OVELA_SHELL__;
const fire = (n) => {
  for (let i = 0; i < n; i++)
    (i % 2 ? shell.invoke('tts_available') : shell.invoke('ovela_window_ctl', {op: 'none'})).catch(() => {});
};
addEventListener('load', () => {
  fire(3000);
  report('fired').then(() => {
    shell.invoke('ovela_window_ctl', {op: 'close'});
    fire(3000);
  });
});
)JS";

std::string with(std::string text, const std::string& name, int value) {
    const std::string mark = "%" + name + "%";
    text.replace(text.find(mark), mark.size(), std::to_string(value));
    return text;
}

TEST_F(BridgeE2E, CallFloodWithFurtherWindowsClosingLeavesTheShellRunning) {
    serve(PANEL_PATH,
          report_page(with(with(with(FLOOD_MAIN, "ROUNDS", FLOOD_ROUNDS), "CALLS", FLOOD_CALLS),
                           "WINDOWS", FLOOD_WINDOWS)));
    serve(std::string(PANEL_PATH) + "/flood", report_page(FLOOD_FURTHER));
    server_.start();
    run_shell();
    // Time-outs a hang would break; the whole flood takes seconds.
    auto flooded = wait_while_running("flooded", 240s);
    ASSERT_TRUE(flooded) << "exit " << shell_->wait_exit(0ms).value_or(-1) << "\n" << log_.text();
    EXPECT_EQ(flooded->value, R"({"answered":)" +
                                  std::to_string(FLOOD_ROUNDS * FLOOD_CALLS + FLOOD_WINDOWS) +
                                  R"(,"wrong":0,"first":""})");
    ASSERT_TRUE(wait_while_running("closed", 60s)) << log_.text();
    EXPECT_EQ(log_.all("fired").size(), std::size_t(FLOOD_WINDOWS));
    EXPECT_FALSE(shell_->wait_exit(0ms));
    // Nothing on standard error but the sign-in log's lines.
    std::istringstream output(shell_->output());
    for (std::string line; std::getline(output, line);)
        EXPECT_TRUE(line.starts_with("[ovela-signin] ")) << line;
}

}  // namespace
}  // namespace ovela::test

// The shell as a user meets it: the test variant of the program in a real window under Xvfb and
// openbox, its panel host a loopback HTTPS server whose pages report what they see.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/shell_under_test.hpp"

namespace ovela::test {
namespace {

// The window manager's state of the managed window whose UTF-8 title is exactly title, or ""
// when there is none.
std::string state_of_window_titled(const std::string& title) {
    for (const auto& window : managed_windows())
        if (window.title == title)
            return command_output("xprop -id " + window.id + " _NET_WM_STATE");
    return "";
}

class ShellE2E : public ::testing::Test {
  protected:
    void SetUp() override { collect_reports(server_, log_); }
    void TearDown() override {
        if (HasFailure() && shell_) std::cerr << "shell output:\n" << shell_->output() << "\n";
    }
    std::string start_address() const {
        return server_.origin() + "/app/lexmora?standalone=1&sv=1.1.0.13";
    }
    void start(std::map<std::string, std::string> env = {}, std::vector<std::string> args = {}) {
        server_.start();
        if (args.empty()) args.push_back(start_address());
        shell_ = std::make_unique<ShellProcess>(OVELA_SHELL_EXECUTABLE, args, home_, server_, env);
    }

    TempHome home_;
    HttpsServer server_;
    ReportLog log_;
    std::unique_ptr<ShellProcess> shell_;
};

TEST_F(ShellE2E, PageGlobalsAreSetBeforeThePagesFirstScript) {
    // The registry stand-in answers as `reg query` does for a Persian installer.
    home_.add_program("reg",
                      "printf '\\r\\nHKEY_CURRENT_USER\\\\Software\\\\ovela\\\\Ovela-lexmora\\r\\n"
                      "    Installer Language    REG_SZ    1065\\r\\n\\r\\n'");
    serve_page(server_, "/app/lexmora",
               report_page("report('globals', JSON.stringify([window.__OV_PANEL_URL, "
                           "window.__OV_BOOT_LANG, typeof window.__OVELA_SHELL__, "
                           "window.__OVELA_DESKTOP__ === true]));"));
    start();
    auto globals = log_.wait_for("globals", 30s);
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->value, "[\"" + start_address() + "\",\"fa\",\"object\",true]");
}

TEST_F(ShellE2E, MainWindowOpensMaximisedWithTheDisplayNameAsTitle) {
    serve_page(server_, "/app/lexmora", report_page("report('loaded');"));
    start({{"LANG", "fa_IR.UTF-8"}});
    ASSERT_TRUE(log_.wait_for("loaded", 30s));
    const std::string state = state_of_window_titled("تومیوا");
    ASSERT_FALSE(state.empty()) << "no window titled with the Persian display name";
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state;
}

TEST_F(ShellE2E, CommandsAnswerThroughTheGateAndTheDispatcher) {
    const char* script = R"(
      const shell = window.__OVELA_SHELL__;
      const outcome = (p) => p.then((v) => 'ok:' + JSON.stringify(v), (e) => 'err:' + e);
      addEventListener('load', async () => {
        const answers = [
          await outcome(shell.invoke('ovela_app_ready', {})),
          await outcome(shell.invoke('vesk_devtools', {})),
          await outcome(shell.invoke('no_such_command', {})),
          await outcome(shell.invoke('ovela_open_app_window', {})),
          await outcome(shell.invoke('ovela_open_app_window', {url: 'http://127.0.0.1/'})),
          await outcome(shell.invoke('ovela_open_app_window', {url: 'not an address'})),
        ];
        report('answers', JSON.stringify(answers));
      });)";
    serve_page(server_, "/app/lexmora", report_page(script));
    start();
    auto answers = log_.wait_for("answers", 30s);
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->value,
              "[\"ok:null\","
              "\"err:Command vesk_devtools not found\","
              "\"err:Command no_such_command not allowed by ACL\","
              "\"err:invalid args `url` for command `ovela_open_app_window`: command "
              "ovela_open_app_window missing required key url\","
              "\"err:foreign host refused\","
              "\"err:bad address\"]");
}

TEST_F(ShellE2E, FurtherInstanceStartsOnTheNormalisedAddress) {
    serve_page(
        server_, "/app/lexmora",
        report_page(
            "addEventListener('load', () => window.__OVELA_SHELL__.invoke("
            "'ovela_open_app_window', {url: location.origin.toUpperCase()})"
            ".then((v) => report('opened', JSON.stringify(v)), (e) => report('opened', e)));"));
    serve_page(server_, "/", report_page("report('second-instance');"));
    start();
    auto opened = log_.wait_for("opened", 30s);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->value, "null");
    // The second process was given the parser's form: lower case, with "/" after the host.
    auto second = log_.wait_for("second-instance", 30s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->href, server_.origin() + "/");
}

// A start that sends no sign-in request leaves libcurl, and the TLS libraries that come with
// it, out of the process: the sign-in client loads it with its first request (the hand-off
// test of the sign-in flows makes requests through it).
TEST_F(ShellE2E, AStartWithoutASigninRequestLoadsNoHttpClientLibrary) {
    serve_page(server_, "/app/lexmora", report_page("report('loaded');"));
    start();
    ASSERT_TRUE(log_.wait_for("loaded", 30s));
    std::ifstream maps("/proc/" + std::to_string(shell_->pid()) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    ASSERT_NE(mapped.find("libwebkit2gtk"), std::string::npos) << "not the shell's mappings";
    for (const char* library : {"libcurl.so", "libssl.so", "libcrypto.so"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is loaded";
}

TEST_F(ShellE2E, LastWindowClosedEndsTheProcess) {
    serve_page(
        server_, "/app/lexmora",
        report_page("addEventListener('load', () => { report('loaded').then(() => "
                    "window.__OVELA_SHELL__.invoke('ovela_window_ctl', {op: 'close'})); });"));
    start();
    ASSERT_TRUE(log_.wait_for("loaded", 30s));
    EXPECT_EQ(shell_->wait_exit(15s), 0);
}

}  // namespace
}  // namespace ovela::test

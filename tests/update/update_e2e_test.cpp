// The installer update in the real shell: the test variant of the program in a real WebKitGTK
// window, its panel host a loopback HTTPS server. The panel page hands an installer over,
// listens for the progress events and has the installer started; the shell then ends itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/shell_under_test.hpp"

namespace ovela::test {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

const std::string PANEL_PATH = "/app/lexmora";

// The panel page: every step it takes is reported under its name, with what it found as JSON.
const char* const PANEL_SCRIPT = R"JS(
function step(name, found) { return report(name, Object.assign({step: name}, found)); }
(async function () {
  const api = window.__OVELA_SHELL__;
  const events = [];
  try {
    await api.listen('ovela://update-progress', function (e) { events.push(JSON.stringify(e.payload)); });
    const path = await api.invoke('ovela_update_begin', {filename: 'Tool Setup.deb', total: 6});
    const first = await api.invoke('ovela_update_chunk', {data: 'QUJD'});
    const second = await api.invoke('ovela_update_chunk', {data: 'RE VG'});
    const bad = await api.invoke('ovela_update_chunk', {data: 'QU-JD'}).then(
        function (v) { return 'answered ' + v; }, function (e) { return String(e); });
    // The events come on their own; wait for both (a hang bound, not a figure).
    for (let i = 0; i < 600 && events.length < 2; ++i) await new Promise(function (r) { setTimeout(r, 50); });
    await step('chunks', {path: path, first: first, second: second, bad: bad, events: events});
    // Received before the call is made, so before the pause begins.
    await step('installing', {});
    const installed = await api.invoke('ovela_update_install', {});
    await step('installed', {installed: installed});
  } catch (e) {
    await step('error', {error: String(e)});
  }
})();
)JS";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UpdateE2E, PageHandsOverAnInstallerAndTheShellEndsWithStatusZero) {
    TempHome home;
    HttpsServer server;
    ReportLog reports;
    serve_page(server, PANEL_PATH, report_page(PANEL_SCRIPT), reports);
    collect_reports(server, reports);
    // The stand-in opener records what it was handed, moved into place whole.
    const fs::path opened = home.path() / "opened";
    home.add_program("xdg-open", "printf '%s' \"$1\" > '" + opened.string() + ".part'\nmv '" +
                                     opened.string() + ".part' '" + opened.string() + "'");
    server.start();
    ShellProcess shell(OVELA_SHELL_EXECUTABLE,
                       {server.origin() + PANEL_PATH + "?standalone=1&sv=1.1.0.13"}, home, server);
    // Every report and how often the panel was served, for a failure's message.
    const auto seen = [&] {
        return reports.text() + "panel served " + std::to_string(reports.count_served(PANEL_PATH)) +
               " times\n";
    };

    const fs::path installer = home.path() / "tmp" / "ovela-update" / "ToolSetup.deb";
    const auto chunks = reports.wait_for_any({"chunks", "error"}, 45s);
    ASSERT_TRUE(chunks.has_value()) << shell.output() << seen();
    const Json c = Json::parse(chunks->value, nullptr, false);
    ASSERT_EQ(c["step"], "chunks") << c.dump();
    EXPECT_EQ(c["path"], installer.string());
    EXPECT_EQ(c["first"], 3);
    EXPECT_EQ(c["second"], 6);
    EXPECT_EQ(c["bad"], "bad base64");
    EXPECT_EQ(c["events"], Json::parse(R"([
        "{\"received\":3,\"total\":6,\"percent\":50}",
        "{\"received\":6,\"total\":6,\"percent\":100}"])"));

    const auto installed = reports.wait_for_any({"installed", "error"}, 30s);
    ASSERT_TRUE(installed.has_value()) << shell.output();
    const Json i = Json::parse(installed->value, nullptr, false);
    ASSERT_EQ(i["step"], "installed") << i.dump();
    EXPECT_EQ(i["installed"], installer.string());
    const auto installing = reports.wait_for("installing", 0s);
    ASSERT_TRUE(installing.has_value());

    const auto status = shell.wait_exit(60s);
    const auto ended = Clock::now();
    ASSERT_TRUE(status.has_value()) << "the shell did not end\n" << shell.output();
    EXPECT_EQ(*status, 0) << shell.output();
    // The page had the answer before the end (it reported it), and the end came after the
    // whole pause, which begins after the page's report that it is about to call.
    EXPECT_GE(ended - installing->at, 900ms);

    EXPECT_EQ(read_all(opened), installer.string());
    EXPECT_EQ(read_all(installer), "ABCDEF");
}

}  // namespace
}  // namespace ovela::test

// Further windows in the running shell: the panel page of the test variant asks for a window on
// its own host; the pages in that window report what they see, and the window manager tells the
// titles.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/drag.hpp"
#include "tests/support/shell_under_test.hpp"

namespace ovela::test {
namespace {

const std::string PANEL_PATH = "/app/lexmora";
const std::string BATTLE_PATH = PANEL_PATH + "/battle";
const std::string OTHER_PATH = PANEL_PATH + "/other";

// The main page: open(args) calls the command and reports its outcome as `what`.
const char* const OPENER = R"JS(
const opened = (what, args) => window.__OVELA_SHELL__.invoke('ovela_open_window', args)
  .then((v) => report(what, 'ok:' + JSON.stringify(v)), (e) => report(what, 'err:' + e));
)JS";

// A page for a further window: reports what it sees of the shell and whether it may speak.
const char* const FURTHER_PAGE = R"JS(
addEventListener('load', async () => {
  let spoken;
  try { spoken = 'ok:' + JSON.stringify(await window.__OVELA_SHELL__.invoke('tts_speak', {text: 'salam'})); }
  catch (e) { spoken = 'err:' + e; }
  report('further', {panel: window.__OV_PANEL_URL, desktop: window.__OVELA_DESKTOP__ === true,
                     spoken: spoken});
});
)JS";

// A page for a further window that notes every drag it sees and takes only drops without files,
// as a page that leaves files alone does. It reports where its window is, and each drop it takes
// together with everything it saw before.
const char* const DROP_PAGE = R"JS(
const seen = [];
const q = (name) => window.__OVELA_SHELL__.invoke('plugin:window|' + name, {});
for (const type of ['dragenter', 'dragover', 'drop']) {
  addEventListener(type, (e) => {
    const types = Array.from(e.dataTransfer.types);
    const entry = type + ':' + types.join(',');
    if (seen[seen.length - 1] !== entry) seen.push(entry);
    if (types.includes('Files') || types.includes('text/uri-list')) return;
    e.preventDefault();
    if (type === 'drop') report('further-drop', {seen: seen, text: e.dataTransfer.getData('text/plain')});
  });
}
addEventListener('load', async () => {
  report('further-ready', {position: await q('inner_position'), size: await q('inner_size')});
});
)JS";

class FurtherWindowsE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        collect_reports(server_, log_);
        serve_page(server_, BATTLE_PATH, report_page(FURTHER_PAGE), log_);
        serve_page(server_, OTHER_PATH, report_page(FURTHER_PAGE), log_);
        // Stand-ins: the speech program is found and speaks nothing.
        home_.add_program("which", "[ \"$1\" = spd-say ] && exit 0\nexit 1");
        home_.add_program("spd-say", "exit 0");
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "reports:\n" << log_.text();
            if (shell_) std::cerr << "shell output:\n" << shell_->output() << "\n";
        }
    }
    // The main window starts below the panel path, so that its own address differs from the
    // built-in panel address.
    void start(const std::string& main_script) {
        serve_page(server_, PANEL_PATH + "/main", report_page(std::string(OPENER) + main_script));
        server_.start();
        shell_ = std::make_unique<ShellProcess>(
            OVELA_SHELL_EXECUTABLE,
            std::vector<std::string>{server_.origin() + PANEL_PATH + "/main"}, home_, server_);
    }
    std::string panel_address() const {
        return "https://" + server_.host() + PANEL_PATH + "?standalone=1&sv=1.1.0.13";
    }
    std::string value_of(const std::string& what) {
        auto report = log_.wait_for(what, 60s);
        if (!report) {
            ADD_FAILURE() << "no report \"" << what << "\"";
            return "";
        }
        return report->value;
    }
    // The titles of the managed windows, once one titled `expected` is among them or after a
    // bound only a hang reaches.
    std::vector<std::string> titles_with(const std::string& expected) {
        std::vector<std::string> titles;
        for (const auto until = std::chrono::steady_clock::now() + 30s;;) {
            titles.clear();
            for (const auto& window : managed_windows()) titles.push_back(window.title);
            for (const auto& t : titles)
                if (t == expected) return titles;
            if (std::chrono::steady_clock::now() >= until) return titles;
            std::this_thread::sleep_for(100ms);
        }
    }

    TempHome home_;
    HttpsServer server_;
    ReportLog log_;
    std::unique_ptr<ShellProcess> shell_;
};

int count(const std::vector<std::string>& titles, const std::string& title) {
    int n = 0;
    for (const auto& t : titles) n += t == title ? 1 : 0;
    return n;
}

TEST_F(FurtherWindowsE2E, OpensOnThePanelHostWithThePanelAddressAndTheBridge) {
    start("opened('open', {url: location.origin + '" + BATTLE_PATH +
          "', label: 'ovela-battle-1', title: 'Battle one', width: 800, height: 600});");
    EXPECT_EQ(value_of("open"), "ok:null");
    const std::string further = value_of("further");
    EXPECT_NE(further.find("\"panel\":\"" + panel_address() + "\""), std::string::npos) << further;
    EXPECT_NE(further.find("\"desktop\":true"), std::string::npos) << further;
    EXPECT_EQ(log_.all("further")[0].href, server_.origin() + BATTLE_PATH);
    EXPECT_EQ(count(titles_with("Battle one"), "Battle one"), 1);
}

TEST_F(FurtherWindowsE2E, SecondCallWithTheSameLabelOpensNothing) {
    start("opened('first', {url: location.origin + '" + BATTLE_PATH +
          "', label: 'ovela-battle-1', title: 'Battle one'}).then(() => "
          "opened('second', {url: location.origin + '" +
          OTHER_PATH + "', label: 'ovela-battle-1', title: 'Other'}));");
    EXPECT_EQ(value_of("first"), "ok:null");
    EXPECT_EQ(value_of("second"), "ok:null");
    ASSERT_TRUE(log_.wait_for("further", 60s));
    // Time for a wrongly opened second window or a reload of the first to show.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(log_.count_served(OTHER_PATH), 0);
    EXPECT_EQ(log_.count_served(BATTLE_PATH), 1);
    const auto titles = titles_with("Battle one");
    EXPECT_EQ(count(titles, "Battle one"), 1);
    EXPECT_EQ(count(titles, "Other"), 0);
}

TEST_F(FurtherWindowsE2E, ForeignAddressesAreRefused) {
    // Another name of the same machine is another host; plain HTTP is refused on the panel host
    // too; a bare path is no address.
    start("const path = '" + BATTLE_PATH +
          "';\n"
          "opened('other-name', {url: 'https://localhost:' + location.port + path, label: "
          "'ovela-battle-1'})\n"
          "  .then(() => opened('plain-http', {url: 'http://' + location.host + path}))\n"
          "  .then(() => opened('bad', {url: path}));");
    EXPECT_EQ(value_of("other-name"), "err:ovela_open_window: foreign host refused");
    EXPECT_EQ(value_of("plain-http"), "err:ovela_open_window: foreign host refused");
    EXPECT_EQ(value_of("bad"), "err:ovela_open_window: bad address");
    EXPECT_EQ(log_.count_served(BATTLE_PATH), 0);
}

TEST_F(FurtherWindowsE2E, TheLabelDecidesWhetherThePageMayCallCommands) {
    // No label: the default one, under which no command may be called; no title: the default.
    start("opened('default', {url: location.origin + '" + OTHER_PATH +
          "'}).then(() => opened('battle', {url: location.origin + '" + BATTLE_PATH +
          "', label: 'ovela-battle-1', title: 'Battle one'}));");
    EXPECT_EQ(value_of("default"), "ok:null");
    EXPECT_EQ(value_of("battle"), "ok:null");
    ASSERT_TRUE(log_.wait_served(BATTLE_PATH, 1, 60s));
    std::string refused, accepted;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         (refused.empty() || accepted.empty()) && std::chrono::steady_clock::now() < until;) {
        for (const auto& r : log_.all("further")) {
            if (r.href == server_.origin() + OTHER_PATH) refused = r.value;
            if (r.href == server_.origin() + BATTLE_PATH) accepted = r.value;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(refused.find("\"spoken\":\"err:Command tts_speak not allowed by ACL\""),
              std::string::npos)
        << refused;
    EXPECT_NE(accepted.find("\"spoken\":\"ok:null\""), std::string::npos) << accepted;
    // Both windows carry the bridge, whatever they may call.
    EXPECT_NE(refused.find("\"desktop\":true"), std::string::npos) << refused;
    const auto titles = titles_with("پلتا");
    EXPECT_EQ(count(titles, "پلتا"), 1);
    EXPECT_EQ(count(titles, "Battle one"), 1);
}

TEST_F(FurtherWindowsE2E, ADroppedFileDoesNotReplaceThePage) {
    const std::string drop_path = PANEL_PATH + "/drop";
    serve_page(server_, drop_path, report_page(DROP_PAGE), log_);
    start("opened('open', {url: location.origin + '" + drop_path +
          "', label: 'ovela-battle-drop', title: 'Drop here', width: 800, height: 600});");
    ASSERT_EQ(value_of("open"), "ok:null");
    const auto ready = nlohmann::json::parse(value_of("further-ready"), nullptr, false);
    const auto middle = middle_of(ready["position"], ready["size"]);
    ASSERT_TRUE(middle) << ready.dump();

    // Loaded in place of the page, this file would say so.
    const fs::path file = home_.path() / "tmp" / "replacement.html";
    std::ofstream(file) << "<!doctype html><script>fetch('" << server_.origin()
                        << "/report?what=replaced&href='+encodeURIComponent(location.href),"
                           "{mode:'no-cors'});</script>";
    const DragOutcome dropped_file = drag_onto("--file", file.string(), *middle);
    ASSERT_EQ(dropped_file.status, std::optional<int>(0)) << dropped_file.output;

    // A text dropped after it still reaches the page, which saw nothing of the file: the drops
    // come to the page in order, so anything of the file's would stand before the text's.
    const DragOutcome dropped_text = drag_onto("--text", "after the file", *middle);
    ASSERT_EQ(dropped_text.status, std::optional<int>(0)) << dropped_text.output;
    const auto drop = nlohmann::json::parse(value_of("further-drop"), nullptr, false);
    EXPECT_EQ(drop["text"], "after the file") << drop.dump();
    ASSERT_TRUE(drop["seen"].is_array()) << drop.dump();
    for (const auto& entry : drop["seen"])
        EXPECT_EQ(entry.get<std::string>().find("uri-list"), std::string::npos) << drop.dump();
    EXPECT_EQ(log_.all("further-drop").at(0).href, server_.origin() + drop_path);
    EXPECT_TRUE(log_.all("replaced").empty());
    EXPECT_EQ(log_.count_served(drop_path), 1);
}

}  // namespace
}  // namespace ovela::test

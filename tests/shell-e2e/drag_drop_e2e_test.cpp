// Dropping onto the main window as a user does: another program drags a file and a text onto
// the running shell with real pointer motion, and the panel page reports what its drop handler
// received.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/drag.hpp"
#include "tests/support/shell_under_test.hpp"

namespace ovela::test {
namespace {

using Json = nlohmann::json;

// The panel page takes every drop itself and reports, numbered, what the drop carried; once its
// window is maximised it reports where the window is.
const char* const DROP_PAGE = R"JS(
const shell = window.__OVELA_SHELL__;
const q = (name) => shell.invoke('plugin:window|' + name, {});
let drops = 0;
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', async (e) => {
  e.preventDefault();
  const n = ++drops;
  const t = e.dataTransfer;
  const files = Array.from(t.files);
  const text = t.getData('text/plain');
  const contents = [];
  for (const f of files) contents.push(await f.text());
  report('drop-' + n, {types: Array.from(t.types), files: files.map((f) => f.name),
                       contents: contents, text: text});
});
addEventListener('load', async () => {
  for (let i = 0; i < 300 && (await q('is_maximized')) !== true; i++)
    await new Promise((r) => setTimeout(r, 100));
  report('ready', {position: await q('inner_position'), size: await q('inner_size')});
});
)JS";

class ShellDropE2E : public ::testing::Test {
  protected:
    void SetUp() override { collect_reports(server_, log_); }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "reports:\n" << log_.text();
            if (shell_) std::cerr << "shell output:\n" << shell_->output() << "\n";
        }
    }
    Json value_of(const std::string& what) {
        auto report = log_.wait_for(what, 30s);
        if (!report) {
            ADD_FAILURE() << "no report \"" << what << "\"";
            return Json();
        }
        return Json::parse(report->value, nullptr, false);
    }

    TempHome home_;
    HttpsServer server_;
    ReportLog log_;
    std::unique_ptr<ShellProcess> shell_;
};

TEST_F(ShellDropE2E, DragAndDropOfAFileAndATextReachesThePage) {
    // A name with a blank and Persian letters travels as an escaped file address.
    const std::string name = "گزارش نبرد 1.txt";
    const std::string content = "line one\nسطر دو\n";
    const fs::path file = home_.path() / "tmp" / name;
    std::ofstream(file, std::ios::binary) << content;
    const std::string text = "سلام <b>&</b> \"quoted\"";

    serve_page(server_, "/app/lexmora", report_page(DROP_PAGE));
    server_.start();
    shell_ = std::make_unique<ShellProcess>(
        OVELA_SHELL_EXECUTABLE,
        std::vector<std::string>{server_.origin() + "/app/lexmora?standalone=1&sv=1.1.0.13"}, home_,
        server_);
    const Json ready = value_of("ready");
    const auto middle = middle_of(ready["position"], ready["size"]);
    ASSERT_TRUE(middle) << ready.dump();

    const DragOutcome dropped_file = drag_onto("--file", file.string(), *middle);
    ASSERT_EQ(dropped_file.status, std::optional<int>(0)) << dropped_file.output;
    // The page's own handler had the file's drop. WebKitGTK 2.50 withholds the file itself
    // from pages (a security fix of the engine); an engine that offers it must offer this one.
    const Json first = value_of("drop-1");
    ASSERT_TRUE(first["types"].is_array()) << first.dump();
    EXPECT_FALSE(first["types"].empty()) << first.dump();
    if (std::ranges::find(first["types"], Json("Files")) != first["types"].end()) {
        EXPECT_EQ(first["files"], Json::array({name})) << first.dump();
        EXPECT_EQ(first["contents"], Json::array({content})) << first.dump();
    } else {
        EXPECT_EQ(first["files"], Json::array()) << first.dump();
    }

    const DragOutcome dropped_text = drag_onto("--text", text, *middle);
    ASSERT_EQ(dropped_text.status, std::optional<int>(0)) << dropped_text.output;
    const Json second = value_of("drop-2");
    EXPECT_EQ(second["text"], text) << second.dump();
    EXPECT_EQ(second["files"], Json::array()) << second.dump();
    // Both drops went to the page that was loaded first: nothing replaced it.
    EXPECT_EQ(log_.all("drop-2").at(0).href, log_.all("ready").at(0).href);
}

}  // namespace
}  // namespace ovela::test

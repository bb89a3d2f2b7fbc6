// The window control command in the running shell: the test variant of the program in a real
// WebKitGTK window under a window manager, its panel a loopback HTTPS server. The panel page
// drives its own window and reports what the window system then says about it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/shell_under_test.hpp"

namespace ovela::test {
namespace {

using Json = nlohmann::json;

// Used both for serving the page and for building the URL the shell opens, so the two cannot drift
// apart.
const std::string PANEL_PATH = "/app/lexmora";

// Helpers every scenario page has besides report(): the page's command object and window
// queries.
const char* const PAGE_HELPERS = R"JS(
const shell = window.__OVELA_SHELL__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function call(name, args) {
  try { return { ok: await shell.invoke(name, args || {}) }; }
  catch (e) { return { error: String(e) }; }
}
const ctl = (args) => call('ovela_window_ctl', args);
async function q(name) { const r = await call('plugin:window|' + name); return 'ok' in r ? r.ok : r; }
// Polls until test holds; ms is a hang bound (the window manager answers when it does).
const WAIT = 20000;
async function until(test, ms) {
  for (let t = 0; t < ms; t += 100) { if (await test()) return true; await sleep(100); }
  return false;
}
async function state() {
  return { inner: await q('inner_size'), outer: await q('outer_size'),
           pos: await q('outer_position'), maximized: await q('is_maximized'),
           fullscreen: await q('is_fullscreen'), decorated: await q('is_decorated'),
           focused: await q('is_focused'), visible: await q('is_visible') };
}
)JS";

// Wraps a scenario in an async function so that it can use await at its top level. Anything it
// throws becomes a report named "exception". No test waits for that name, but TearDown prints it,
// which is where to look when a wait ends with no report.
std::string page(const std::string& scenario) {
    return report_page(std::string(PAGE_HELPERS) + "\n(async function () {\n  try {\n" + scenario +
                       "\n  } catch (e) { report('exception', String(e)); }\n})();\n");
}

// Each test calls run() once with a page script and then collects the page's reports by name with
// wait(). The script and the test body run side by side: the page does not pause for the test, and
// the reports are the one thing that ties them together.
class WindowCtlE2E : public ::testing::Test {
  protected:
    // The page and the report collector are registered before the server starts, and the shell
    // comes last, because it loads the page as soon as it is up and needs the server's origin in
    // its arguments.
    void run(const std::string& scenario) {
        serve_page(server_, PANEL_PATH, page(scenario));
        collect_reports(server_, reports_);
        server_.start();
        shell_.emplace(
            OVELA_SHELL_EXECUTABLE,
            std::vector<std::string>{server_.origin() + PANEL_PATH + "?standalone=1&sv=1.1.0.13"},
            home_, server_);
    }
    // The value of the last report named what, as JSON.
    Json wait(const std::string& what) {
        // Longer than all of a scenario's waits for the window manager together.
        auto report = reports_.wait_for(what, 120s);
        // ADD_FAILURE marks the test as failed without leaving it, which a function returning a
        // value could not do with an ASSERT. The caller gets a null Json.
        if (!report) {
            ADD_FAILURE() << "no report \"" << what << "\"";
            return Json();
        }
        // With exceptions turned off, a report that is not JSON gives a discarded value instead of
        // throwing out of the test.
        return Json::parse(report->value, nullptr, false);
    }
    // Runs while the members still exist, so the shell's output can still be read. shell_ is empty
    // if a test failed before it reached run(), as when no work area was announced.
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "reports:\n" << reports_.text();
            if (shell_) std::cerr << "shell output:\n" << shell_->output() << "\n";
        }
    }

    // The order of these members matters: they are destroyed from last to first, so the shell's
    // object goes while the home directory and the server handed to it still exist.
    TempHome home_;
    HttpsServer server_;
    ReportLog reports_;
    std::optional<ShellProcess> shell_;
};

// The answer of a successful command as the page saw it.
const Json NULL_ANSWER = Json{{"ok", nullptr}};

// Leaves full screen and maximisation and takes the asked inner size.
const char* const SIZE_SCENARIO = R"JS(
      await until(async () => (await q('is_maximized')) === true, WAIT);
      const full = await ctl({ op: 'fullscreen' });
      await until(async () => (await q('is_fullscreen')) === true, WAIT);
      report('before', { full: full, state: await state() });
      const sized = await ctl({ op: 'size', width: 1024, height: 700 });
      await until(async () => { const s = await state();
        return !s.fullscreen && !s.maximized && s.inner.width === 1024 && s.inner.height === 700; },
        WAIT);
      await sleep(500);
      report('after', { sized: sized, state: await state() });
)JS";

// The page ignores what until() returns here. If a state is never reached, it still reports what
// it has once the wait is over, and the expectations below then show which value was off instead
// of a bare missing report.
TEST_F(WindowCtlE2E, SizeEndsFullScreenAndMaximised) {
    run(SIZE_SCENARIO);
    Json before = wait("before");
    EXPECT_EQ(before["full"], NULL_ANSWER);
    EXPECT_EQ(before["state"]["fullscreen"], true);

    // The page waits another 500 ms after the state first fits before it sends this report, so a
    // size or state that does not last is noticed.
    Json after = wait("after");
    EXPECT_EQ(after["sized"], NULL_ANSWER);
    const Json& s = after["state"];
    EXPECT_EQ(s["fullscreen"], false);
    EXPECT_EQ(s["maximized"], false);
    EXPECT_EQ(s["inner"], (Json{{"width", 1024}, {"height", 700}}));
}

// The work area of the test's screen, as the window manager announces it: x, y, width, height.
std::optional<std::array<double, 4>> announced_work_area() {
    // With output such as "_NET_WORKAREA(CARDINAL) = 0, 27, 1280, 773" the result is x 0, y 27,
    // width 1280, height 773. When the property is not set, xprop prints a message without an
    // equals sign, and the answer is empty. Further numbers, for more desktops, are ignored.
    const std::string text = command_output("xprop -root _NET_WORKAREA 2>/dev/null");
    const auto equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::array<double, 4> area{};
    std::size_t at = equals + 1;
    // strtod skips the leading space and stops at the comma, so each round begins just after the
    // previous number's comma.
    for (double& value : area) {
        const char* begin = text.c_str() + at;
        char* end = nullptr;
        value = std::strtod(begin, &end);
        // Nothing was read as a number, so the whole answer is dropped instead of returning an
        // area filled in halfway.
        if (end == begin) return std::nullopt;
        at = static_cast<std::size_t>(end - text.c_str()) + 1;  // past the comma
    }
    return area;
}

// The window manager announces it a little after it has taken the screen.
std::optional<std::array<double, 4>> work_area() {
    // The steady clock keeps the 30 s bound right even if the system time is changed while the
    // test runs.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto area = announced_work_area()) return area;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// "size" from full screen, from maximised, from a normal window and below the minimum size;
// after each, the state once the window is centred (frame included) or once a long wait is over.
const char* const CENTRING_SCENARIO = R"JS(
      const centred = (s) => s.pos && s.outer &&
        Math.abs(s.pos.x - (AREA.x + (AREA.width - s.outer.width) / 2)) <= 2 &&
        Math.abs(s.pos.y - (AREA.y + (AREA.height - s.outer.height) / 2)) <= 2;
      async function sized(what, width, height, inner_width, inner_height) {
        const answer = await ctl({ op: 'size', width: width, height: height });
        await until(async () => { const s = await state();
          return !s.fullscreen && !s.maximized && s.inner.width === inner_width &&
                 s.inner.height === inner_height && centred(s); }, 30000);
        report(what, { answer: answer, state: await state() });
      }
      await until(async () => (await q('is_maximized')) === true, 30000);
      await ctl({ op: 'fullscreen' });
      await until(async () => (await q('is_fullscreen')) === true, 30000);
      await sized('from-fullscreen', 1024, 700, 1024, 700);
      await ctl({ op: 'maximize' });
      await until(async () => (await q('is_maximized')) === true, 30000);
      await sized('from-maximised', 800, 600, 800, 600);
      await sized('from-normal', 1100, 650, 1100, 650);
      // The main window's minimum inner size holds it at 480 x 360.
      await sized('below-minimum', 100, 100, 480, 360);
)JS";

// Both sides compute the centre: the page to know when to stop waiting, the test to judge the
// result. They use the same work area and the same tolerance of 2, so a change to one formula
// needs the same change in the other.
TEST_F(WindowCtlE2E, SizeCentresTheWindow) {
    const auto area = work_area();
    // Checked before run(), since the numbers become part of the page's script.
    ASSERT_TRUE(area) << command_output("xprop -root _NET_WORKAREA");
    const auto [area_x, area_y, area_width, area_height] = *area;
    // The dumped JSON object is also a valid JavaScript literal, so it can be pasted in as the
    // constant AREA that the scenario reads.
    run("      const AREA = " +
        Json{{"x", area_x}, {"y", area_y}, {"width", area_width}, {"height", area_height}}.dump() +
        ";\n" + CENTRING_SCENARIO);
    struct Case {
        const char* what;
        int width, height;
    };
    // These are the expected inner sizes, not the requested ones. They differ in "below-minimum":
    // the page asks for 100 x 100 and the window's own minimum holds it at 480 x 360.
    for (const Case& c : {Case{"from-fullscreen", 1024, 700}, Case{"from-maximised", 800, 600},
                          Case{"from-normal", 1100, 650}, Case{"below-minimum", 480, 360}}) {
        SCOPED_TRACE(c.what);
        const Json report = wait(c.what);
        // The report is const, and operator[] on a const Json needs an object that has the key, so
        // a missing report has to stop the test here.
        ASSERT_TRUE(report.is_object()) << report.dump();
        EXPECT_EQ(report["answer"], NULL_ANSWER);
        const Json& s = report["state"];
        // A failed query leaves an error or null in place of the size or position, and the number
        // conversions below would throw on it.
        ASSERT_TRUE(s["outer"].is_object() && s["pos"].is_object()) << s.dump();
        EXPECT_EQ(s["fullscreen"], false);
        EXPECT_EQ(s["maximized"], false);
        EXPECT_EQ(s["inner"], (Json{{"width", c.width}, {"height", c.height}}));
        // The frame is centred on the work area: the window manager's frame counts.
        const double outer_w = s["outer"]["width"].get<double>();
        // An outer height above the inner one proves that a frame is there. Without a frame the
        // position checks would still pass, but would no longer show that the frame is counted.
        const double outer_h = s["outer"]["height"].get<double>();
        EXPECT_GT(outer_h, c.height) << "no title bar: " << s.dump();
        // On a work area with x 0 and width 1280, an outer width of 1100 gives x = 0 + (1280 -
        // 1100) / 2 = 90. The tolerance absorbs the rounding of odd differences.
        EXPECT_NEAR(s["pos"]["x"].get<double>(), area_x + (area_width - outer_w) / 2, 2)
            << s.dump();
        EXPECT_NEAR(s["pos"]["y"].get<double>(), area_y + (area_height - outer_h) / 2, 2)
            << s.dump();
    }
}

// One shell goes through all of these steps in turn, each starting from the state the one before
// it left. The first "size" ends the initial maximisation, so that the later "maximize" has
// something to change.
TEST_F(WindowCtlE2E, FrameMaximiseFullScreenAndFront) {
    run(R"JS(
      await until(async () => (await q('is_maximized')) === true, WAIT);
      await ctl({ op: 'size' });
      await until(async () => (await q('is_maximized')) === false, WAIT);
      const frameless = await ctl({ op: 'frameless' });
      await until(async () => (await q('is_decorated')) === false, WAIT);
      report('frameless', { answer: frameless, decorated: await q('is_decorated') });
      const framed = await ctl({ op: 'framed' });
      await until(async () => (await q('is_decorated')) === true, WAIT);
      report('framed', { answer: framed, decorated: await q('is_decorated') });
      const max = await ctl({ op: 'maximize' });
      const maximized = await until(async () => (await q('is_maximized')) === true, WAIT);
      report('maximize', { answer: max, maximized: maximized });
      const full = await ctl({ op: 'fullscreen' });
      const fullscreen = await until(async () => (await q('is_fullscreen')) === true, WAIT);
      report('fullscreen', { answer: full, fullscreen: fullscreen });
      const front = await ctl({ op: 'front' });
      const focused = await until(async () => (await q('is_focused')) === true, WAIT);
      report('front', { answer: front, focused: focused, visible: await q('is_visible') });
      report('unknown', await ctl({ op: 'Size' }));
      report('bad-width', await ctl({ op: 'close', width: 'wide' }));
    )JS");
    Json frameless = wait("frameless");
    EXPECT_EQ(frameless["answer"], NULL_ANSWER);
    EXPECT_EQ(frameless["decorated"], false);
    Json framed = wait("framed");
    EXPECT_EQ(framed["answer"], NULL_ANSWER);
    EXPECT_EQ(framed["decorated"], true);
    Json max = wait("maximize");
    EXPECT_EQ(max["answer"], NULL_ANSWER);
    EXPECT_EQ(max["maximized"], true);
    Json full = wait("fullscreen");
    EXPECT_EQ(full["answer"], NULL_ANSWER);
    EXPECT_EQ(full["fullscreen"], true);
    Json front = wait("front");
    EXPECT_EQ(front["answer"], NULL_ANSWER);
    EXPECT_EQ(front["focused"], true);
    EXPECT_EQ(front["visible"], true);
    // "Size" with a capital is unknown: op names are matched with their case.
    EXPECT_EQ(wait("unknown"), (Json{{"error", "ovela_window_ctl: unknown op"}}));
    Json bad = wait("bad-width");
    ASSERT_TRUE(bad.contains("error")) << bad.dump();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // rest of the message is left open.
    EXPECT_EQ(bad["error"].get<std::string>().rfind(
                  "invalid args `width` for command `ovela_window_ctl`: ", 0),
              0u)
        << bad.dump();
    // The window is still there after the refused close: the shell has not ended.
    ASSERT_TRUE(shell_);
    // No value means that the process was still running when the 500 ms were over.
    EXPECT_FALSE(shell_->wait_exit(500ms).has_value());
}

// The page awaits its report before it asks for the close, because the page goes away with its
// window. The close itself is not awaited for the same reason: its answer may never arrive.
TEST_F(WindowCtlE2E, CloseEndsTheLastWindowAndTheShell) {
    run(R"JS(
      await sleep(300);
      // The report is in before the window goes.
      await report('closing', true);
      ctl({ op: 'close' });
    )JS");
    ASSERT_EQ(wait("closing"), true);
    ASSERT_TRUE(shell_);
    // An exit with another code and no exit within 60 s both fail here, the latter because an
    // empty optional is not equal to one holding 0.
    EXPECT_EQ(shell_->wait_exit(60s), std::optional<int>(0));
}

}  // namespace
}  // namespace ovela::test

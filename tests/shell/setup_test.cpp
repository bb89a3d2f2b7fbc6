/*
 * Checks how the main window is described and how application setup builds on it, using a fake app
 * that records the windows asked for. The window tests look at the recorded specification:
 * address, size and start-up script. The setup tests run with shared sign-in turned off through
 * the environment and look at the log, the app's state and the calls recorded on the window.
 * Failures must come back as the error text of the window build.
 */
#include "src/main/setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bridge/assets.hpp"
#include "src/main/download_slot.hpp"
#include "src/main/init_script.hpp"
#include "tests/support/fake_app.hpp"

namespace ovela::shell {
namespace {

// Written as the parser serialises it, so tests can compare the window's content with it character
// by character.
constexpr const char* PANEL = "https://lexmora.ovela.io/app/lexmora?standalone=1&sv=1.1.0.13";

TEST(BuildMainWindow, SettingsOfTheMainWindow) {
    testing::FakeApp app;
    const std::string handoff = "https://lexmora.ovela.io/api/sso/session?ticket=t&next=%2F";
    // The address to load and the start address are separate arguments. Here they differ, so a
    // mix-up shows: the hand-off must become the content, and PANEL must reach the script.
    auto built = build_main_window(app, "Tomiva", handoff, PANEL, "fa");
    ASSERT_TRUE(built) << built.error();
    // Must be an ASSERT, since the next line indexes the vector.
    ASSERT_EQ(app.built.size(), 1u);
    const fw::WindowSpec& spec = app.built[0];
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.content_kind, fw::WindowSpec::Content::External);
    EXPECT_EQ(spec.content, handoff);
    EXPECT_EQ(spec.title, "Tomiva");
    EXPECT_EQ(spec.width, 1280);
    EXPECT_EQ(spec.height, 800);
    EXPECT_EQ(spec.min_width, 480);
    EXPECT_EQ(spec.min_height, 360);
    EXPECT_TRUE(spec.maximized);
    EXPECT_TRUE(spec.visible);
    EXPECT_TRUE(spec.focused);
    EXPECT_FALSE(spec.drag_drop);
    // The page global names the start address even while the hand-off address loads.
    ASSERT_EQ(spec.init_scripts.size(), 1u);
    // The expected text comes from init_script itself, so this checks which values are passed in,
    // not how they are escaped.
    EXPECT_EQ(spec.init_scripts[0], init_script(PANEL, "fa", BRIDGE_SCRIPT()));
}

TEST(BuildMainWindow, ContentByLoadAddress) {
    struct Case {
        const char* load_address;
        fw::WindowSpec::Content kind;
        const char* content;
    };
    const Case cases[] = {
        {"https://lexmora.ovela.io/app/lexmora", fw::WindowSpec::Content::External,
         "https://lexmora.ovela.io/app/lexmora"},
        // The scheme and host in capitals, as the start address keeps them.
        {"HTTPS://LEXMORA.ovela.io", fw::WindowSpec::Content::External,
         "https://lexmora.ovela.io/"},
        {"Http://lexmora.ovela.io/x", fw::WindowSpec::Content::External,
         "http://lexmora.ovela.io/x"},
        // Blanks around an accepted start address are ignored by the parser; the panel loads.
        {"  https://lexmora.ovela.io/app/lexmora?x=1  ", fw::WindowSpec::Content::External,
         "https://lexmora.ovela.io/app/lexmora?x=1"},
        {"\t\nhttps://lexmora.ovela.io/", fw::WindowSpec::Content::External,
         "https://lexmora.ovela.io/"},
        // Tabs and line breaks inside, the scheme's too, are removed by the parser.
        {"ht\ttps://lexmora.ovela.io/app/\nlexmora", fw::WindowSpec::Content::External,
         "https://lexmora.ovela.io/app/lexmora"},
        {"", fw::WindowSpec::Content::Local, "index.html"},
        {"htt", fw::WindowSpec::Content::Local, "index.html"},
        {"   ", fw::WindowSpec::Content::Local, "index.html"},
        {"index.html", fw::WindowSpec::Content::Local, "index.html"},
    };
    for (const Case& c : cases) {
        // A new app for each row, because built collects windows and the next assertion expects
        // exactly one.
        testing::FakeApp app;
        auto built = build_main_window(app, "Tomiva", c.load_address, c.load_address, "");
        ASSERT_TRUE(built) << c.load_address;
        ASSERT_EQ(app.built.size(), 1u);
        EXPECT_EQ(app.built[0].content_kind, c.kind) << '"' << c.load_address << '"';
        EXPECT_EQ(app.built[0].content, c.content) << '"' << c.load_address << '"';
    }
}

TEST(BuildMainWindow, BuildFailureIsTheAnswer) {
    testing::FakeApp app;
    // Makes the fake refuse to build a window; the text must reach the caller unchanged.
    app.build_error = "no display";
    auto built = build_main_window(app, "Tomiva", PANEL, PANEL, "");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "no display");
}

// The variable is set before each test and removed after it, even when an assertion ends the test
// early. GoogleTest makes a new fixture for each test, so app starts empty every time.
class SetupWithSigninOff : public ::testing::Test {
  protected:
    // The blanks around the 0 are deliberate: the value must still read as off.
    void SetUp() override { setenv("OVELA_SHARED_SIGNIN", " 0 ", 1); }
    void TearDown() override { unsetenv("OVELA_SHARED_SIGNIN"); }

    std::shared_ptr<testing::FakeWindow> main_window() {
        // The cast is unchecked and relies on the fake app making FakeWindow objects. With no
        // window called "main", a null pointer stays null, so callers check it before use.
        return std::static_pointer_cast<testing::FakeWindow>(app.window_by_label("main"));
    }

    testing::FakeApp app;
};

TEST_F(SetupWithSigninOff, LoadsTheStartAddressAndInstallsNoWatcher) {
    ::testing::internal::CaptureStderr();
    auto done = setup_app(app, "Tomiva", PANEL);
    // The capture ends before the first assertion that can return. GoogleTest allows one stderr
    // capture at a time, so one left running would break the next test that starts its own.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << done.error();
    EXPECT_NE(log.find("[ovela-signin] start: off\n"), std::string::npos) << log;
    EXPECT_NE(app.state().get<DownloadSlot>(), nullptr);
    ASSERT_EQ(app.built.size(), 1u);
    // With shared sign-in off, the start address itself is loaded, with no hand-off address in
    // between.
    EXPECT_EQ(app.built[0].content, PANEL);
    auto window = main_window();
    ASSERT_NE(window, nullptr);
    const auto ops = window->recorded();
    // The offline page is asked for on the web view; no focus listener is registered.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "with_native_webview"), 1) << ops.size();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "on_event"), 0);
}

TEST_F(SetupWithSigninOff, AcceptedStartAddressInAnyFormGetsThePanelAndItsOfflinePage) {
    // Start addresses that the command line may hand over as they were written.
    for (const std::string& start :
         {std::string("  ") + PANEL + " ", std::string("HTTPS://LEXMORA.OVELA.IO/app/lexmora"),
          std::string("ht\ttps://lexmora.ovela.io/app/lexmora"),
          std::string("H\nTTPS://lexmora.ovela.io/app/lexmora")}) {
        // The fixture's app would gather a window from each pass, so every start address gets its
        // own.
        testing::FakeApp fresh;
        ::testing::internal::CaptureStderr();
        auto done = setup_app(fresh, "Tomiva", start);
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done) << done.error();
        ASSERT_EQ(fresh.built.size(), 1u);
        EXPECT_EQ(fresh.built[0].content_kind, fw::WindowSpec::Content::External) << start;
        // rfind with position 0 can match only at the start, so this is a prefix test. The first
        // start address carries a query after the prefix and the others do not.
        EXPECT_EQ(fresh.built[0].content.rfind("https://lexmora.ovela.io/app/lexmora", 0), 0u)
            << fresh.built[0].content;
        auto window = std::static_pointer_cast<testing::FakeWindow>(fresh.window_by_label("main"));
        const auto ops = window->recorded();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "with_native_webview"), 1) << start;
    }
}

TEST_F(SetupWithSigninOff, ManagedDownloadSlotIsKept) {
    // The slot is in the app's state before setup runs, and the total of 42 marks it. The same
    // address and the same total afterwards show that setup neither replaced nor reset it.
    DownloadSlot& slot = app.state().add_if_absent<DownloadSlot>();
    {
        // The inner block lets go of fields before setup_app runs and before the slot is locked
        // again below.
        auto fields = slot.lock();
        ASSERT_TRUE(fields);
        (*fields)->total = 42;
    }
    ::testing::internal::CaptureStderr();
    auto done = setup_app(app, "Tomiva", PANEL);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(app.state().get<DownloadSlot>(), &slot);
    auto fields = slot.lock();
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)->total, 42u);
}

TEST_F(SetupWithSigninOff, FailedMainWindowInstallsNothingMore) {
    app.build_error = "no display";
    ::testing::internal::CaptureStderr();
    auto done = setup_app(app, "Tomiva", PANEL);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "no display");
    // After a failed build no window may be registered, and the build's own text is the error of
    // the whole setup.
    EXPECT_TRUE(app.windows.empty());
}

}  // namespace
}  // namespace ovela::shell

/*
 * Checks the window control command against a fake window that records the operations made on it,
 * so no window system is needed. Each test sends its arguments through control(), which runs the
 * command to its end, and then looks at the answer, the recorded operations and the fake's state.
 * Together the tests fix the order in which things are refused: first a caller without a window,
 * then bad arguments, then an unknown op. Cases get a fresh window each, since operations recorded
 * earlier would spoil the comparison.
 */
#include "src/main/window_ctl.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_app.hpp"
#include "tests/window-commands/run_task.hpp"

namespace {

using ovela::fw::Json;
using ovela::testing::FakeWindow;
using Ops = std::vector<std::string>;

// Builds the request as if the webview "main" had sent it. The command has finished when this
// returns, so the window can be examined at once. A null window stands for a caller that has none
// of its own.
ovela::fw::CommandResult control(const std::shared_ptr<FakeWindow>& window, Json args) {
    ovela::fw::Request request;
    request.name = "ovela_window_ctl";
    request.payload = std::move(args);
    request.caller.webview_label = "main";
    request.caller.window = window;
    return ovela::testing::run_task(ovela::shell::ovela_window_ctl(std::move(request)));
}

std::shared_ptr<FakeWindow> fresh_window() { return std::make_shared<FakeWindow>("main"); }

// The whole list of recorded operations is compared, so an extra, missing or reordered one fails.
// "size" is sent without width and height here and still runs all four steps.
TEST(WindowCtl, EachOpMakesItsOperationsInOrder) {
    struct Case {
        std::string op;
        Ops ops;
    };
    const std::vector<Case> cases = {
        {"size", {"leave_fullscreen", "unmaximize", "set_inner_size", "center"}},
        {"close", {"close"}},
        {"front", {"show", "set_focus"}},
        {"framed", {"decorations_on"}},
        {"frameless", {"decorations_off"}},
        {"maximize", {"maximize"}},
        {"fullscreen", {"enter_fullscreen"}},
    };
    for (const auto& c : cases) {
        auto window = fresh_window();
        auto answer = control(window, {{"op", c.op}});
        ASSERT_TRUE(answer.has_value()) << c.op << ": " << answer.error();
        EXPECT_TRUE(answer->is_null()) << c.op;
        EXPECT_EQ(window->recorded(), c.ops) << c.op;
    }
}

// The flags are set directly, not through operations, so the fake starts in both states at once
// and the command has to end each of them.
TEST(WindowCtl, SizeOnAMaximisedFullScreenWindowEndsBoth) {
    auto window = fresh_window();
    window->maximized = true;
    window->fullscreen = true;
    auto answer = control(window, {{"op", "size"}, {"width", 1024}, {"height", 700}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_FALSE(window->maximized);
    EXPECT_FALSE(window->fullscreen);
    EXPECT_EQ(window->width, 1024);
    EXPECT_EQ(window->height, 700);
}

// Width is held within 320 to 7680 and height within 240 to 4320, each on its own, with 1280 x 800
// where a side is not given. So 10000 x 5000 becomes 7680 x 4320, and a width of 2000 alone gives
// 2000 x 800. Fractions are kept.
TEST(WindowCtl, SizeIsLimitedOnEachSide) {
    struct Case {
        Json width, height;  // null: not given
        double expected_width, expected_height;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, 1280, 800}, {100, 100, 320, 240},
        {10000, 5000, 7680, 4320},     {0, 0, 320, 240},
        {-500, -1, 320, 240},          {320, 240, 320, 240},
        {7680, 4320, 7680, 4320},      {1024.5, 700.25, 1024.5, 700.25},
        {2000, nullptr, 2000, 800},    {nullptr, 5000, 1280, 4320},
        {1e300, -1e300, 7680, 240},
    };
    for (const auto& c : cases) {
        auto window = fresh_window();
        Json args = {{"op", "size"}};
        // A null in the table leaves the key out altogether; a key that is present with the value
        // null is tried separately after the loop.
        if (!c.width.is_null()) args["width"] = c.width;
        if (!c.height.is_null()) args["height"] = c.height;
        auto answer = control(window, args);
        ASSERT_TRUE(answer.has_value()) << args.dump() << ": " << answer.error();
        // Exact comparison of doubles works because the limits, and fractions such as 1024.5 and
        // 700.25, have exact binary forms.
        EXPECT_EQ(window->width, c.expected_width) << args.dump();
        EXPECT_EQ(window->height, c.expected_height) << args.dump();
    }
    // null counts as not given.
    auto window = fresh_window();
    ASSERT_TRUE(control(window, {{"op", "size"}, {"width", nullptr}, {"height", nullptr}}));
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
}

// Each op has one operation whose failure becomes the answer: set_inner_size for "size", set_focus
// for "front". Failures of the helping steps are passed over and the rest still runs. A failed
// set_inner_size ends the command, so "center" is missing from that list.
TEST(WindowCtl, OnlyTheDecidingOperationsFailureIsReported) {
    struct Case {
        std::string op;
        std::string failing;
        bool reported;
        Ops ops;
    };
    const Ops whole_size = {"leave_fullscreen", "unmaximize", "set_inner_size", "center"};
    const std::vector<Case> cases = {
        {"size", "set_inner_size", true, {"leave_fullscreen", "unmaximize", "set_inner_size"}},
        {"size", "leave_fullscreen", false, whole_size},
        {"size", "unmaximize", false, whole_size},
        {"size", "center", false, whole_size},
        {"close", "close", true, {"close"}},
        {"front", "show", false, {"show", "set_focus"}},
        {"front", "set_focus", true, {"show", "set_focus"}},
        {"framed", "decorations_on", true, {"decorations_on"}},
        {"frameless", "decorations_off", true, {"decorations_off"}},
        {"maximize", "maximize", true, {"maximize"}},
        {"fullscreen", "enter_fullscreen", true, {"enter_fullscreen"}},
    };
    for (const auto& c : cases) {
        auto window = fresh_window();
        // Makes the fake refuse this one operation with the given text, which has to reach the
        // caller unchanged.
        window->failures[c.failing] = "window system says no to " + c.failing;
        auto answer = control(window, {{"op", c.op}});
        const std::string what = c.op + " with " + c.failing + " failing";
        if (c.reported) {
            ASSERT_FALSE(answer.has_value()) << what;
            EXPECT_EQ(answer.error(), "window system says no to " + c.failing) << what;
        } else {
            ASSERT_TRUE(answer.has_value()) << what << ": " << answer.error();
            EXPECT_TRUE(answer->is_null()) << what;
        }
        // The refused operation is in the expected lists too, because the fake records the
        // attempt.
        EXPECT_EQ(window->recorded(), c.ops) << what;
    }
}

// The op is compared exactly, with no trimming and no folding of case. The width given is a valid
// one, so the refusal can come only from the op.
TEST(WindowCtl, UnknownOpTouchesNothing) {
    for (const char* op : {"SIZE", "Size", " size", "size ", "", "Close", "minimize", "front\n"}) {
        auto window = fresh_window();
        auto answer = control(window, {{"op", op}, {"width", 800}});
        ASSERT_FALSE(answer.has_value()) << '"' << op << '"';
        EXPECT_EQ(answer.error(), "ovela_window_ctl: unknown op");
        EXPECT_TRUE(window->recorded().empty()) << '"' << op << '"';
    }
}

// Width and height are checked even for ops that have no use for them, so "close" with a bad width
// closes nothing. An unknown op with a bad width reports the width, which shows that arguments are
// read before the op is looked up.
TEST(WindowCtl, ArgumentErrorsComeBeforeAnyWindowOperation) {
    struct Case {
        Json args;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {Json::object(),
         "invalid args `op` for command `ovela_window_ctl`: command ovela_window_ctl missing "
         "required key op"},
        {{{"op", 3}}, "invalid args `op` for command `ovela_window_ctl`: "},
        {{{"op", "close"}, {"width", "wide"}},
         "invalid args `width` for command `ovela_window_ctl`: "},
        {{{"op", "close"}, {"height", true}},
         "invalid args `height` for command `ovela_window_ctl`: "},
        {{{"op", "size"}, {"width", 800}, {"height", "tall"}},
         "invalid args `height` for command `ovela_window_ctl`: "},
        {{{"op", "nonsense"}, {"width", "wide"}},
         "invalid args `width` for command `ovela_window_ctl`: "},
    };
    for (const auto& c : cases) {
        auto window = fresh_window();
        auto answer = control(window, c.args);
        ASSERT_FALSE(answer.has_value()) << c.args.dump();
        // Where the prefix ends in a colon and a space, the wording after it is left open; the
        // missing key case also fixes the text that follows.
        EXPECT_EQ(answer.error().substr(0, c.prefix.size()), c.prefix) << answer.error();
        EXPECT_TRUE(window->recorded().empty()) << c.args.dump();
        EXPECT_FALSE(window->closed);
    }
}

TEST(WindowCtl, CallerWithoutAWindowOfItsOwn) {
    // The window is the first argument, so its error wins over a missing op.
    for (Json args : {Json{{"op", "close"}}, Json::object()}) {
        // Both argument sets give the same error, so the empty object never gets as far as its
        // missing "op".
        auto answer = control(nullptr, args);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), "current webview is not a WebviewWindow");
    }
}

}  // namespace

#include "src/main/further_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "bridge/assets.hpp"
#include "config/settings.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/window-commands/run_task.hpp"

namespace {

using ovela::fw::Json;
using ovela::testing::FakeApp;
using ovela::testing::FakeWindow;
using Ops = std::vector<std::string>;

constexpr std::string_view TEST_BRIDGE = "/*bridge*/installBridge();";

const std::string& host() { return ovela::config::build_settings().panel_host; }
std::string on_panel(const std::string& rest) { return "https://" + host() + rest; }

ovela::fw::Request open_request(FakeApp& app, Json args) {
    ovela::fw::Request request;
    request.name = "ovela_open_window";
    request.payload = std::move(args);
    request.caller.webview_label = "main";
    request.app = &app;
    return request;
}

ovela::fw::CommandResult open(FakeApp& app, Json args) {
    return ovela::shell::open_further_window(open_request(app, std::move(args)),
                                             ovela::config::panel_address(), TEST_BRIDGE);
}

std::shared_ptr<FakeWindow> fake(FakeApp& app, const std::string& label) {
    return std::dynamic_pointer_cast<FakeWindow>(app.window_by_label(label));
}

TEST(WindowLabel, KeepsAtMost48LabelCharacters) {
    struct Case {
        std::optional<std::string> label;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "ovela-game"},
        {"", "ovela-game"},
        {"   ", "ovela-game"},
        {"!@#$%^&*().,;:/", "ovela-game"},
        {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "ovela-game"},  // Persian letters only
        {"my game 2", "mygame2"},
        {"ovela-battle-7_b", "ovela-battle-7_b"},
        {"ab \xD8\xB3\xD9\x84 cd", "abcd"},
        {std::string(60, 'q'), std::string(48, 'q')},
        {std::string(47, 'a') + " \xC3\xA9.bcd", std::string(47, 'a') + "b"},
        {"private-\xF0\x9F\x98\x80X", "private-X"},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> label;
        if (c.label) label = *c.label;
        EXPECT_EQ(ovela::shell::sanitize_window_label(label), c.expected)
            << (c.label ? *c.label : "(absent)");
    }
}

TEST(FurtherWindows, BuildsAFocusedWindowWithThePanelAddressAndTheBridge) {
    FakeApp app;
    auto answer =
        open(app, {{"url", on_panel("/app/battle?room=9#top")}, {"label", "ovela-battle-1"}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(answer->is_null());
    ASSERT_EQ(app.built.size(), 1u);
    const auto& spec = app.built[0];
    EXPECT_EQ(spec.label, "ovela-battle-1");
    EXPECT_EQ(spec.content_kind, ovela::fw::WindowSpec::Content::External);
    EXPECT_EQ(spec.content, on_panel("/app/battle?room=9#top"));
    EXPECT_EQ(spec.title, std::optional<std::string>("پلتا"));
    EXPECT_EQ(spec.width, 1280);
    EXPECT_EQ(spec.height, 800);
    EXPECT_TRUE(spec.focused);
    EXPECT_TRUE(spec.visible);
    EXPECT_FALSE(spec.maximized);
    EXPECT_FALSE(spec.min_width.has_value());
    EXPECT_FALSE(spec.min_height.has_value());
    ASSERT_EQ(spec.init_scripts.size(), 1u);
    EXPECT_EQ(spec.init_scripts[0], "window.__OV_PANEL_URL=\"" + ovela::config::panel_address() +
                                        "\";\n" + std::string(TEST_BRIDGE));
    auto window = fake(app, "ovela-battle-1");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->recorded(), Ops{"set_focus"});
}

TEST(FurtherWindows, AddressIsLoadedAsTheParserWritesIt) {
    struct Case {
        std::string url, content;
    };
    std::string upper_host = host();
    std::transform(upper_host.begin(), upper_host.end(), upper_host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::vector<Case> cases = {
        {"HTTPS://" + upper_host + "/app/x", on_panel("/app/x")},
        {"https://" + host() + "/a b/../c?q=1 2", on_panel("/c?q=1%202")},
        {"https://" + host(), on_panel("/")},
        {"https://" + host() + ":8443/app/x", "https://" + host() + ":8443/app/x"},
        {"https://" + host() + ":443/app/x", on_panel("/app/x")},
        {"https://player@" + host() + "/app/x", "https://player@" + host() + "/app/x"},
        {"https://player:secret@" + host() + "/", "https://player:secret@" + host() + "/"},
    };
    for (const auto& c : cases) {
        FakeApp app;
        auto answer = open(app, {{"url", c.url}});
        ASSERT_TRUE(answer.has_value()) << c.url << ": " << answer.error();
        ASSERT_EQ(app.built.size(), 1u) << c.url;
        EXPECT_EQ(app.built[0].content, c.content) << c.url;
        EXPECT_EQ(app.built[0].label, "ovela-game");
    }
}

TEST(FurtherWindows, AddressChecksComeFirstAndInOrder) {
    struct Case {
        std::string url, error;
    };
    const std::string foreign = "ovela_open_window: foreign host refused";
    const std::string bad = "ovela_open_window: bad address";
    const std::vector<Case> cases = {
        {"http://" + host() + "/app/x", foreign},
        {"wss://" + host() + "/app/x", foreign},
        {"ftp://" + host() + "/", foreign},
        {"https://evil.example/app/x", foreign},
        {"https://sub." + host() + "/app/x", foreign},
        {"https://" + host() + ".evil.example/", foreign},
        {"https://" + host() + "evil/", foreign},
        {"file:///etc/passwd", foreign},
        {"javascript:alert(1)", foreign},
        {"data:text/html,hi", foreign},
        {"/app/lexmora", bad},
        {"app/x", bad},
        {"", bad},
        {"https://", bad},
        {"https://[::1/", bad},
    };
    for (const auto& c : cases) {
        FakeApp app;
        // A window already bearing the wished label is not brought forward for a refused call.
        auto existing = app.add_window("game", on_panel("/app/game"));
        auto answer = open(app, {{"url", c.url}, {"label", "game"}});
        ASSERT_FALSE(answer.has_value()) << c.url;
        EXPECT_EQ(answer.error(), c.error) << c.url;
        EXPECT_TRUE(app.built.empty()) << c.url;
        EXPECT_TRUE(existing->recorded().empty()) << c.url;
    }
}

TEST(FurtherWindows, UnusablePanelAddressIsTheFirstCheck) {
    FakeApp app;
    for (const char* url : {"not an address", "https://evil.example/"}) {
        auto answer = ovela::shell::open_further_window(open_request(app, {{"url", url}}),
                                                        "no panel here", TEST_BRIDGE);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), "ovela_open_window: no panel address");
    }
    EXPECT_TRUE(app.built.empty());
}

TEST(FurtherWindows, SameLabelBringsTheOpenWindowForward) {
    FakeApp app;
    ASSERT_TRUE(open(app, {{"url", on_panel("/app/first")}, {"label", "duel"}}));
    auto first = fake(app, "duel");
    ASSERT_NE(first, nullptr);
    auto again = open(app, {{"url", on_panel("/app/second")},
                            {"label", "d u e l"},
                            {"width", 500},
                            {"title", "other"}});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_TRUE(again->is_null());
    EXPECT_EQ(app.built.size(), 1u);
    EXPECT_EQ(first->recorded(), (Ops{"set_focus", "show", "set_focus"}));
    EXPECT_EQ(first->current_address().value(), on_panel("/app/first"));
}

TEST(FurtherWindows, LabelMainBringsTheMainWindowForward) {
    FakeApp app;
    auto main = app.add_window("main", ovela::config::panel_address());
    main->failures["show"] = "cannot show";
    main->failures["set_focus"] = "cannot focus";
    auto answer = open(app, {{"url", on_panel("/app/elsewhere")}, {"label", "main"}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(app.built.empty());
    EXPECT_EQ(main->recorded(), (Ops{"show", "set_focus"}));
    EXPECT_TRUE(main->navigations.empty());
}

TEST(FurtherWindows, SizeAndTitleOfANewWindow) {
    struct Case {
        Json extra;
        double width, height;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases = {
        {Json::object(), 1280, 800, "پلتا"},
        {{{"width", 100}, {"height", 100}}, 480, 360, "پلتا"},
        {{{"width", 9000}}, 7680, 800, "پلتا"},
        {{{"width", 0}, {"height", -10}}, 480, 360, "پلتا"},
        {{{"width", 10000}, {"height", 10000}}, 7680, 4320, "پلتا"},
        {{{"width", 640.5}, {"height", 480}}, 640.5, 480, "پلتا"},
        {{{"width", nullptr}, {"title", nullptr}}, 1280, 800, "پلتا"},
        {{{"title", ""}}, 1280, 800, ""},
        {{{"title", "Duel \"9\""}}, 1280, 800, "Duel \"9\""},
    };
    for (const auto& c : cases) {
        FakeApp app;
        Json args = c.extra;
        args["url"] = on_panel("/app/x");
        auto answer = open(app, args);
        ASSERT_TRUE(answer.has_value()) << args.dump() << ": " << answer.error();
        ASSERT_EQ(app.built.size(), 1u);
        EXPECT_EQ(app.built[0].width, c.width) << args.dump();
        EXPECT_EQ(app.built[0].height, c.height) << args.dump();
        EXPECT_EQ(app.built[0].title, c.title) << args.dump();
    }
}

TEST(FurtherWindows, BuildFailureIsTheAnswer) {
    FakeApp app;
    app.build_error = "failed to create the window";
    auto answer = open(app, {{"url", on_panel("/app/x")}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "failed to create the window");
}

TEST(FurtherWindows, ArgumentErrorsDoNothing) {
    struct Case {
        Json args;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {Json::object(),
         "invalid args `url` for command `ovela_open_window`: command ovela_open_window missing "
         "required key url"},
        {{{"url", 5}}, "invalid args `url` for command `ovela_open_window`: "},
        {{{"url", on_panel("/")}, {"width", "wide"}},
         "invalid args `width` for command `ovela_open_window`: "},
        {{{"url", on_panel("/")}, {"height", "tall"}},
         "invalid args `height` for command `ovela_open_window`: "},
        {{{"url", on_panel("/")}, {"label", 1}},
         "invalid args `label` for command `ovela_open_window`: "},
        {{{"url", on_panel("/")}, {"title", false}},
         "invalid args `title` for command `ovela_open_window`: "},
        // Reading comes before the address checks.
        {{{"url", "http://evil.example/"}, {"title", 1}},
         "invalid args `title` for command `ovela_open_window`: "},
    };
    for (const auto& c : cases) {
        FakeApp app;
        auto existing = app.add_window("ovela-game", on_panel("/"));
        auto answer = open(app, c.args);
        ASSERT_FALSE(answer.has_value()) << c.args.dump();
        EXPECT_EQ(answer.error().substr(0, c.prefix.size()), c.prefix) << answer.error();
        EXPECT_TRUE(app.built.empty());
        EXPECT_TRUE(existing->recorded().empty());
    }
}

TEST(FurtherWindows, CommandUsesTheBuiltInPanelAddressAndBridgeScript) {
    FakeApp app;
    auto answer = ovela::testing::run_task(
        ovela::shell::ovela_open_window(open_request(app, {{"url", on_panel("/app/x")}})));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ASSERT_EQ(app.built.size(), 1u);
    ASSERT_EQ(app.built[0].init_scripts.size(), 1u);
    EXPECT_EQ(app.built[0].init_scripts[0], "window.__OV_PANEL_URL=\"" +
                                                ovela::config::panel_address() + "\";\n" +
                                                ovela::shell::BRIDGE_SCRIPT());
}

}  // namespace

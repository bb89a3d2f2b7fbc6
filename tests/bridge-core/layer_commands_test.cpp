/*
 * Calls the built-in app, window, webview, path and event commands through a bridge over the fake
 * window system, and checks the exact values and error texts they answer. A test sets up the fake
 * state, makes a call, and passes the shared Answer that the resolver filled to answer_of or
 * error_of. Neither of these waits, so a command has to answer before handle returns; a later
 * answer would be reported as missing. Tests share no harness, so window state set in one does not
 * reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "tests/bridge-core/harness.hpp"

namespace ovela::testing {
namespace {

// Returns the value of a call that must have succeeded, and checks that it was answered exactly
// once: a count of 0 is a dropped call, 2 a double answer. On an error it records a failure and
// returns the string "<error>", so the test goes on to its next case. The non-fatal EXPECT_EQ is
// needed because gtest's ASSERT macros work only in functions returning void.
fw::Json answer_of(const std::shared_ptr<Answer>& answer) {
    EXPECT_EQ(answer->count, 1);
    // The result is an optional holding an expected. The first half asks whether an answer came at
    // all, the second whether that answer is a value; has_value() with a dot instead of the arrow
    // would ask the optional again and let errors through to value().
    if (!answer->result || !answer->result->has_value()) {
        ADD_FAILURE() << "error: " << (answer->result ? answer->result->error() : "no answer");
        return fw::Json("<error>");
    }
    return answer->result->value();
}

// The counterpart of answer_of for calls that must fail. When there is no error to read it records
// a failure and returns an empty text, which differs from the non-empty messages the tests compare
// with.
std::string error_of(const std::shared_ptr<Answer>& answer) {
    EXPECT_EQ(answer->count, 1);
    if (!answer->result || answer->result->has_value()) {
        ADD_FAILURE() << "expected an error";
        return "";
    }
    return answer->result->error();
}

TEST(LayerCommands, AppQueries) {
    BridgeHarness h;
    // A nullptr here expects a successful answer whose value is null. A call left unanswered does
    // not pass for it, since answer_of reports that as a failure.
    const std::pair<const char*, fw::Json> cases[] = {
        {"plugin:app|name", "Ovela-lexmora"},
        {"plugin:app|version", "1.1.0"},
        {"plugin:app|identifier", "io.ovela.desktop.lexmora"},
        {"plugin:app|layer_version", "1.1.0"},
        {"plugin:app|bundle_type", nullptr},
        {"plugin:app|supports_multiple_windows", true},
        {"plugin:app|register_listener", nullptr},
        {"plugin:app|remove_listener", nullptr},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(answer_of(h.call(name)), expected) << name;
    // Same from the local page and from a private window on the sibling host.
    auto priv = h.app.add_window("private-1", "https://ovela.app/");
    EXPECT_EQ(answer_of(h.call("plugin:app|name", fw::Json::object(), h.main, "local")),
              "Ovela-lexmora");
    // The page is passed again because call does not take it from the window: without the last
    // argument the request would carry PANEL_PAGE.
    EXPECT_EQ(
        answer_of(h.call("plugin:app|version", fw::Json::object(), priv, "https://ovela.app/")),
        "1.1.0");
}

TEST(LayerCommands, WindowQueriesAnswerFromWindowInfo) {
    BridgeHarness h;
    // Only these four fields are set. The other expectations below rest on the fake window's
    // starting state, such as visible, decorated, an empty title and a scale factor of 1.0.
    h.main->width = 1280;
    h.main->height = 800;
    h.main->maximized = true;
    h.main->focused = true;
    const std::pair<const char*, fw::Json> cases[] = {
        {"plugin:window|inner_size", {{"width", 1280.0}, {"height", 800.0}}},
        {"plugin:window|is_maximized", true},
        {"plugin:window|is_focused", true},
        {"plugin:window|is_fullscreen", false},
        {"plugin:window|is_minimized", false},
        {"plugin:window|is_decorated", true},
        {"plugin:window|is_visible", true},
        {"plugin:window|title", ""},
        {"plugin:window|scale_factor", 1.0},
        {"plugin:window|inner_position", {{"x", 0.0}, {"y", 0.0}}},
        {"plugin:window|current_monitor", nullptr},
        {"plugin:window|primary_monitor", nullptr},
        {"plugin:window|available_monitors", nullptr},
        {"plugin:window|cursor_position", nullptr},
        {"plugin:webview|webview_size", {{"width", 1280.0}, {"height", 800.0}}},
        {"plugin:webview|webview_position", {{"x", 0.0}, {"y", 0.0}}},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(answer_of(h.call(name)), expected) << name;
    // Key order of a size is part of the answer's text.
    EXPECT_EQ(answer_of(h.call("plugin:window|inner_size")).dump(),
              R"({"width":1280.0,"height":800.0})");
}

// A window whose every field of its state holds a value of its own.
class DistinctInfoWindow : public FakeWindow {
  public:
    DistinctInfoWindow(fw::WindowInfo info) : FakeWindow("main", PANEL_PAGE), info_(info) {}
    // Answers with the state given to the constructor, so the fields inherited from FakeWindow
    // play no part in what the queries report.
    std::expected<fw::WindowInfo, std::string> info() override { return info_; }

  private:
    fw::WindowInfo info_;
};

TEST(LayerCommands, EveryWindowQueryAnswersItsOwnPartOfTheState) {
    fw::WindowInfo info;
    // The eight sizes and positions run from 101 to 108 without a repeat, so a query that mixed up
    // inner with outer, width with height or x with y would answer a visibly wrong number.
    info.title = "T";
    info.inner_width = 101;
    info.inner_height = 102;
    info.outer_width = 103;
    info.outer_height = 104;
    info.inner_x = 105;
    info.inner_y = 106;
    info.outer_x = 107;
    info.outer_y = 108;
    info.scale_factor = 1.5;
    // Once with one set of flags and once with its opposite, so no flag answers for another.
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        // Over the two passes each flag is once true and once false, so a query that answered a
        // constant would fail in one of them.
        info.maximized = !flip;
        info.minimized = flip;
        info.fullscreen = !flip;
        info.focused = flip;
        info.decorated = flip;
        info.visible = !flip;
        info.resizable = flip;
        BridgeHarness h;
        auto window = std::make_shared<DistinctInfoWindow>(info);
        // h.main still points at the window made by the harness's constructor, which is why the
        // calls below pass this window explicitly.
        h.app.windows["main"] = window;
        // Some answers do not depend on the pass: is_closable, is_enabled and is_minimizable are
        // true and is_always_on_top is false in both. is_maximizable has no field of its own and
        // follows resizable.
        const std::pair<const char*, fw::Json> cases[] = {
            {"activity_name", nullptr},
            {"available_monitors", nullptr},
            {"current_monitor", nullptr},
            {"cursor_position", nullptr},
            {"inner_position", {{"x", 105.0}, {"y", 106.0}}},
            {"inner_size", {{"width", 101.0}, {"height", 102.0}}},
            {"is_always_on_top", false},
            {"is_closable", true},
            {"is_decorated", info.decorated},
            {"is_enabled", true},
            {"is_focused", info.focused},
            {"is_fullscreen", info.fullscreen},
            {"is_maximizable", info.resizable},
            {"is_maximized", info.maximized},
            {"is_minimizable", true},
            {"is_minimized", info.minimized},
            {"is_resizable", info.resizable},
            {"is_visible", info.visible},
            {"monitor_from_point", nullptr},
            {"outer_position", {{"x", 107.0}, {"y", 108.0}}},
            {"outer_size", {{"width", 103.0}, {"height", 104.0}}},
            {"primary_monitor", nullptr},
            {"scale_factor", 1.5},
            {"scene_identifier", nullptr},
            {"theme", nullptr},
            {"title", "T"},
        };
        for (const auto& [query, expected] : cases) {
            const std::string name = std::string("plugin:window|") + query;
            EXPECT_EQ(answer_of(h.call(name, fw::Json::object(), window)), expected) << name;
        }
        // The web view's size is the window's inner size, 101 by 102, not the outer 103 by 104.
        EXPECT_EQ(answer_of(h.call("plugin:webview|webview_size", fw::Json::object(), window)),
                  fw::Json({{"width", 101.0}, {"height", 102.0}}));
    }
}

TEST(LayerCommands, WindowQueriesOfAnotherWindowByLabel) {
    BridgeHarness h;
    auto battle = h.app.add_window("ovela-battle-1", PANEL_PAGE);
    battle->fullscreen = true;
    // The caller is still the main window; the label argument alone picks the window asked about.
    // Without it, as in the next call, the caller's own window answers, and that one is not
    // fullscreen.
    EXPECT_EQ(answer_of(h.call("plugin:window|is_fullscreen", {{"label", "ovela-battle-1"}})),
              true);
    EXPECT_EQ(answer_of(h.call("plugin:window|is_fullscreen")), false);
    // An unknown label is an error and does not fall back to the caller's window. A label of the
    // wrong type, below, is reported as a bad argument instead of being treated as absent.
    EXPECT_EQ(error_of(h.call("plugin:window|is_fullscreen", {{"label", "nope"}})),
              "window not found");
    EXPECT_EQ(error_of(h.call("plugin:window|is_fullscreen", {{"label", 3}})),
              "invalid args `label` for command `plugin:window|is_fullscreen`: invalid type: an "
              "integer, expected a string");
    // A web view without a window of its own is refused by the gate before any of this.
}

TEST(LayerCommands, ToggleMaximizeAndDevtools) {
    BridgeHarness h;
    EXPECT_EQ(answer_of(h.call("plugin:window|internal_toggle_maximize")), nullptr);
    EXPECT_TRUE(h.main->maximized);
    EXPECT_EQ(answer_of(h.call("plugin:window|internal_toggle_maximize")), nullptr);
    EXPECT_FALSE(h.main->maximized);
    // The two toggles above left the window unmaximized, so this one has to maximize and meets the
    // planted failure, whose text reaches the caller unchanged.
    h.main->failures["maximize"] = "cannot maximize";
    EXPECT_EQ(error_of(h.call("plugin:window|internal_toggle_maximize")), "cannot maximize");
    EXPECT_EQ(answer_of(h.call("plugin:webview|internal_toggle_devtools")), nullptr);
    // Taken before the failing call below, so the count covers just the one toggle that succeeded.
    const auto ops = h.main->recorded();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "toggle_devtools"), 1);
    h.main->failures["toggle_devtools"] = "no inspector";
    EXPECT_EQ(error_of(h.call("plugin:webview|internal_toggle_devtools")), "no inspector");
}

TEST(LayerCommands, AllWindowsAndWebviews) {
    BridgeHarness h;
    auto battle = h.app.add_window("ovela-battle-2", PANEL_PAGE);
    // Without a lister the layer knows the main window and the caller's.
    EXPECT_EQ(answer_of(h.call("plugin:window|get_all_windows", fw::Json::object(), battle)),
              fw::Json({"main", "ovela-battle-2"}));
    // A second bridge over the same app and events, this time with a lister. Its two private
    // labels were never added to the app, so the answer can only have come from the lister.
    fw::Bridge listed(h.app, builtin_table(), h.events, {}, [] {
        return std::vector<std::string>{"main", "private-a", "private-b"};
    });
    // BridgeHarness::call always goes to the harness's own bridge, so the request for this one is
    // built by hand, with a resolver that fills the Answer in the same way.
    auto answer = std::make_shared<Answer>();
    fw::Request request;
    request.name = "plugin:webview|get_all_webviews";
    request.payload = fw::Json::object();
    request.caller = {"main", h.main, PANEL_PAGE, false};
    request.resolver = fw::Resolver([answer](fw::CommandResult r) {
        ++answer->count;
        answer->result = std::move(r);
    });
    listed.handle(std::move(request));
    EXPECT_EQ(answer_of(answer), fw::Json({"main", "private-a", "private-b"}));
}

TEST(LayerCommands, PathHelpers) {
    BridgeHarness h;
    using J = fw::Json;
    // Read at run time because resolve starts from the working directory when no path given is
    // absolute: "x" becomes that directory plus "/x", and an empty list the directory itself.
    const std::string cwd = std::filesystem::current_path().string();
    // Normalizing "/a/./b/../c//d/" drops the dot, cancels b against "..", merges the double slash
    // and keeps the trailing one, giving "/a/c/d/". A ".." at the root vanishes, while leading
    // ones in a relative path stay. In resolve a later absolute path starts afresh and the
    // trailing slash goes: "/a", "/b", "c/" gives "/b/c".
    const std::tuple<const char*, J, J> cases[] = {
        {"basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
        {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, "c"},
        {"basename", {{"path", "/a/b/"}}, "b"},
        {"basename", {{"path", ".txt"}, {"ext", ".txt"}}, ".txt"},
        {"basename", {{"path", "/"}}, ""},
        {"dirname", {{"path", "/a/b/c"}}, "/a/b"},
        {"dirname", {{"path", "/a//b//"}}, "/a"},
        {"dirname", {{"path", "/a"}}, "/"},
        {"dirname", {{"path", "a"}}, "."},
        {"dirname", {{"path", ""}}, "."},
        {"extname", {{"path", "x/y.tar.gz"}}, ".gz"},
        {"extname", {{"path", ".bashrc"}}, ""},
        {"extname", {{"path", "file."}}, "."},
        {"extname", {{"path", "dir.d/file"}}, ""},
        {"is_absolute", {{"path", "/x"}}, true},
        {"is_absolute", {{"path", "x/y"}}, false},
        {"is_absolute", {{"path", ""}}, false},
        {"normalize", {{"path", "/a/./b/../c//d/"}}, "/a/c/d/"},
        {"normalize", {{"path", "/../x"}}, "/x"},
        {"normalize", {{"path", "../a/../../b"}}, "../../b"},
        {"normalize", {{"path", ""}}, "."},
        {"normalize", {{"path", "a/.."}}, "."},
        {"join", {{"paths", {"a", "", "b/", "../c"}}}, "a/c"},
        {"join", {{"paths", {"/a", "b"}}}, "/a/b"},
        {"join", {{"paths", J::array()}}, "."},
        {"resolve", {{"paths", {"/a", "b", "../c"}}}, "/a/c"},
        {"resolve", {{"paths", {"/a", "/b", "c/"}}}, "/b/c"},
        {"resolve", {{"paths", {"x"}}}, J(cwd + "/x")},
        {"resolve", {{"paths", J::array()}}, J(cwd)},
    };
    for (const auto& [command, args, expected] : cases) {
        const std::string name = std::string("plugin:path|") + command;
        // The arguments are part of the failure message because the same command appears in
        // several rows.
        EXPECT_EQ(answer_of(h.call(name, args)), expected) << name << " " << args.dump();
    }
    // A number is accepted as the argument here, so the refusal is the command's own text and not
    // the "invalid args" form.
    EXPECT_EQ(error_of(h.call("plugin:path|resolve_directory", {{"directory", 1}})),
              "unknown path");
}

TEST(LayerCommands, ArgumentErrorsNameKeyAndCommand) {
    BridgeHarness h;
    using J = fw::Json;
    // The texts are compared whole, so rewording one breaks its row. A missing key and a wrong
    // type read differently, a plain string given as paths is not taken as a list of one, and a
    // bad element inside the list is reported against the key paths, without its position.
    const std::tuple<const char*, J, const char*> cases[] = {
        {"plugin:event|listen",
         {{"event", "e"}},
         "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen "
         "missing required key handler"},
        {"plugin:event|listen",
         {{"handler", 1}},
         "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen "
         "missing required key event"},
        {"plugin:event|unlisten",
         {{"event", "e"}, {"eventId", -1}},
         "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: a negative "
         "integer, expected an unsigned 64-bit integer"},
        {"plugin:path|basename",
         {{"path", 5}},
         "invalid args `path` for command `plugin:path|basename`: invalid type: an integer, "
         "expected a string"},
        {"plugin:path|join",
         {{"paths", "a/b"}},
         "invalid args `paths` for command `plugin:path|join`: invalid type: expected a sequence "
         "of strings"},
        {"plugin:path|join",
         {{"paths", {"a", 1}}},
         "invalid args `paths` for command `plugin:path|join`: invalid type: expected a string"},
        {"plugin:path|resolve", J::object(),
         "invalid args `paths` for command `plugin:path|resolve`: command plugin:path|resolve "
         "missing required key paths"},
    };
    for (const auto& [name, args, expected] : cases)
        EXPECT_EQ(error_of(h.call(name, args)), expected);

    // A raw byte body where a key is expected.
    auto answer = std::make_shared<Answer>();
    fw::Request request;
    request.name = "plugin:event|emit";
    // The harness's call takes only Json, so a byte payload needs a request built by hand. The
    // expected error says that the body was bytes, which sets it apart from a key missing in an
    // object.
    request.payload = fw::RawBody{1, 2, 3};
    request.caller = {"main", h.main, PANEL_PAGE, false};
    request.resolver = fw::Resolver([answer](fw::CommandResult r) {
        ++answer->count;
        answer->result = std::move(r);
    });
    h.bridge.handle(std::move(request));
    EXPECT_EQ(error_of(answer),
              "invalid args `event` for command `plugin:event|emit`: command plugin:event|emit "
              "expected a value for key event but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace ovela::testing

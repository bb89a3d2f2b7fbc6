/*
 * Drives commands through BridgeHarness and checks who answers them: the access check, the
 * bridge's own event commands, or the shell handler given to the harness. Each call returns an
 * answer object that counts its replies and holds the last result, either a JSON value or an error
 * text. The handler returns true when it takes a request and false when it does not, and it may
 * reply at once or later. The event tests replace the hub's sink to see what would reach each
 * window.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/bridge-core/harness.hpp"

namespace ovela::testing {
namespace {

TEST(Bridge, RefusedCallNeverReachesAHandler) {
    int reached = 0;
    BridgeHarness h([&](fw::Request&) {
        ++reached;
        return true;
    });
    auto game = h.app.add_window("ovela-game", PANEL_PAGE);
    struct Refused {
        const char* name;
        std::shared_ptr<FakeWindow> window;
        const char* page;
    };
    // The rows vary the command, the window and the page. A later test gets tts_available answered
    // for the main window at "local"; the last row uses the same page without a window and is
    // refused.
    const Refused refused[] = {
        {"tts_speak", game, PANEL_PAGE},
        {"plugin:event|listen", game, PANEL_PAGE},
        {"tts_speak", h.main, "http://lexmora.ovela.io/"},
        {"plugin:window|close", h.main, PANEL_PAGE},
        {"ovela_unknown", h.main, PANEL_PAGE},
        {"tts_speak", nullptr, "local"},
    };
    for (const Refused& r : refused) {
        auto answer = h.call(r.name, fw::Json::object(), r.window, r.page);
        // The count is asserted first because the result may only be read once a reply exists; it
        // also rules out a second reply to the same call.
        ASSERT_EQ(answer->count, 1) << r.name;
        ASSERT_FALSE(answer->result->has_value());
        EXPECT_EQ(answer->result->error(),
                  std::string("Command ") + r.name + " not allowed by ACL");
    }
    // Covers all six calls at once: the error texts alone would not show that the handler was left
    // out.
    EXPECT_EQ(reached, 0);
    // Refused listen registered nothing.
    std::vector<std::string> delivered;
    h.events.set_sink(
        [&](const std::string& label, const fw::Json&) { delivered.push_back(label); });
    h.events.emit("x", nullptr);
    EXPECT_TRUE(delivered.empty());
    // The window's state was not touched either.
    EXPECT_TRUE(h.main->recorded().empty());
}

TEST(Bridge, AcceptedNamesTheHandlerDoesNotTakeAreNotFound) {
    std::vector<std::string> seen;
    BridgeHarness h([&](fw::Request& request) {
        seen.push_back(request.name);
        // False means the handler does not take the command, and the bridge then has to reply
        // itself, with "not found" rather than the access error.
        return false;
    });
    for (const char* name : {"vesk_devtools", "vesk_private_window", "vesk_set_options"}) {
        auto answer = h.call(name);
        ASSERT_EQ(answer->count, 1);
        EXPECT_EQ(answer->result->error(), std::string("Command ") + name + " not found");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"vesk_devtools", "vesk_private_window",
                                              "vesk_set_options"}));
    // Admitted layer commands this shell has no use for: not found, and never the shell's.
    for (const char* name : {"plugin:menu|new", "plugin:tray|set_icon", "plugin:image|from_bytes",
                             "plugin:resources|close"}) {
        auto answer = h.call(name);
        ASSERT_EQ(answer->count, 1);
        EXPECT_EQ(answer->result->error(), std::string("Command ") + name + " not found");
    }
    // Still the three names from the first loop, so the four plugin commands were answered without
    // asking the handler.
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Bridge, ShellHandlerAnswersAcceptedCalls) {
    const fw::App* app_seen = nullptr;
    BridgeHarness h([&](fw::Request& request) {
        if (request.name != "tts_available") return false;
        app_seen = request.app;
        request.resolver.resolve(fw::Json(true));
        return true;
    });
    auto answer = h.call("tts_available", fw::Json::object(), h.main, "local");
    ASSERT_EQ(answer->count, 1);
    EXPECT_EQ(answer->result->value(), fw::Json(true));
    EXPECT_EQ(app_seen, &h.app);
}

TEST(Bridge, HandlerThatKeepsTheRequestAnswersLater) {
    // Lives outside the handler because the request, with its resolver, must outlast the call that
    // delivered it.
    std::optional<fw::Request> kept;
    BridgeHarness h([&](fw::Request& request) {
        kept = std::move(request);
        // True says only that the request was taken. No reply has been made yet, so the count
        // stays 0 until the kept resolver is used.
        return true;
    });
    auto answer = h.call("ovela_window_ctl", {{"op", "size"}});
    EXPECT_EQ(answer->count, 0);
    kept->resolver.resolve(fw::Json(nullptr));
    EXPECT_EQ(answer->count, 1);
    EXPECT_TRUE(answer->result->has_value());
}

TEST(Bridge, HandlerThatThrowsIsAnsweredWithItsText) {
    // The exception must not escape through h.call: it becomes the call's one error reply, with
    // the text of what() unchanged.
    BridgeHarness h([](fw::Request&) -> bool { throw std::runtime_error("boom"); });
    auto answer = h.call("tts_stop");
    ASSERT_EQ(answer->count, 1);
    EXPECT_EQ(answer->result->error(), "boom");
}

TEST(Bridge, ListenThenEmitReachesTheSinkWithKeysInOrder) {
    BridgeHarness h;
    std::vector<std::pair<std::string, std::string>> delivered;
    h.events.set_sink([&](const std::string& label, const fw::Json& message) {
        delivered.emplace_back(label, message.dump());
    });
    auto listened =
        h.call("plugin:event|listen", {{"event", "ovela://update-progress"}, {"handler", 7}});
    ASSERT_TRUE(listened->result->has_value()) << listened->result->error();
    // The handler number doubles as the listener's id: 7 is answered here, travels as "id" in the
    // message and is passed back as eventId to unlisten.
    EXPECT_EQ(listened->result->value(), fw::Json(7));

    // The keys go in as received, total, percent, and the dumped text is compared whole. A JSON
    // type that sorted its keys would put percent first and fail.
    fw::Json payload = fw::Json::object();
    payload["received"] = 10;
    payload["total"] = 20;
    payload["percent"] = 50;
    auto emitted =
        h.call("plugin:event|emit", {{"event", "ovela://update-progress"}, {"payload", payload}});
    ASSERT_TRUE(emitted->result->has_value());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, "main");
    EXPECT_EQ(
        delivered[0].second,
        R"({"event":"ovela://update-progress","id":7,"payload":{"received":10,"total":20,"percent":50}})");

    auto unlistened =
        h.call("plugin:event|unlisten", {{"event", "ovela://update-progress"}, {"eventId", 7}});
    ASSERT_TRUE(unlistened->result->has_value());
    // With the listener gone the same event adds nothing, so delivered keeps the one entry from
    // before.
    h.call("plugin:event|emit", {{"event", "ovela://update-progress"}});
    EXPECT_EQ(delivered.size(), 1u);
}

TEST(Bridge, EmitToReachesOnlyTheTarget) {
    BridgeHarness h;
    auto battle = h.app.add_window("ovela-battle-1", PANEL_PAGE);
    std::vector<std::string> delivered;
    h.events.set_sink([&](const std::string& label, const fw::Json& message) {
        delivered.push_back(label + ":" + message["payload"].dump());
    });
    // No window is given here, and the listener lands on main, as the "main:6" entry below shows.
    // Both windows listen for the same event, so only the target can decide who gets it.
    h.call("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
    h.call("plugin:event|listen", {{"event", "e"}, {"handler", 2}}, battle);
    // A target may be a bare label or an object carrying one. Payload 5 goes by string to the
    // battle window, payload 6 by object to main, and each must appear once.
    auto to_string = h.call("plugin:event|emit_to",
                            {{"target", "ovela-battle-1"}, {"event", "e"}, {"payload", 5}});
    ASSERT_TRUE(to_string->result->has_value()) << to_string->result->error();
    auto to_object =
        h.call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}},
                                        {"event", "e"},
                                        {"payload", 6}});
    ASSERT_TRUE(to_object->result->has_value()) << to_object->result->error();
    EXPECT_EQ(delivered, (std::vector<std::string>{"ovela-battle-1:5", "main:6"}));
    // A missing target is an error naming the key; it does not fall back to sending the event to
    // everyone.
    auto no_target = h.call("plugin:event|emit_to", {{"event", "e"}});
    EXPECT_EQ(no_target->result->error(),
              "invalid args `target` for command `plugin:event|emit_to`: command "
              "plugin:event|emit_to missing required key target");
}

}  // namespace
}  // namespace ovela::testing

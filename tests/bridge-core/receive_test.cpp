// The bridge's one entry for transports: a call's raw text, its sender and the receiving web
// view, judged and answered without a window system.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/json_parse.hpp"
#include "tests/bridge-core/harness.hpp"

namespace ovela::testing {
namespace {

const std::string MALFORMED = R"({"ok":false,"error":"malformed command call"})";

// A shell handler that keeps what it was handed and answers with the arguments it got.
struct Recorder {
    std::vector<fw::Request> seen;
    fw::CommandHandler handler() {
        return [this](fw::Request& request) {
            if (!request.name.starts_with("tts_")) return false;
            request.resolver.resolve(std::get<fw::Json>(request.payload));
            seen.push_back(request);
            return true;
        };
    }
};

TEST(Receive, CarriesTheCallWithItsCallerToTheHandlerAndAnswersItsText) {
    Recorder recorder;
    BridgeHarness h(recorder.handler());
    auto received = h.receive(R"({"id":7,"name":"tts_speak","args":{"text":"salam","rate":1.5}})");
    ASSERT_EQ(received->texts(),
              std::vector<std::string>{R"({"ok":true,"value":{"text":"salam","rate":1.5}})"});
    ASSERT_EQ(recorder.seen.size(), 1u);
    const fw::Request& request = recorder.seen[0];
    EXPECT_EQ(request.name, "tts_speak");
    EXPECT_EQ(request.caller.webview_label, "main");
    EXPECT_EQ(request.caller.window, h.main);
    EXPECT_EQ(request.caller.page_address, PANEL_PAGE);
    EXPECT_FALSE(request.caller.local_page);
    EXPECT_EQ(request.app, &h.app);

    // Absent and null arguments are an empty object; a local page is known by its address.
    auto local = h.app.add_window("private-1", "");
    for (const char* text :
         {R"({"id":1,"name":"tts_stop"})", R"({"id":2,"name":"tts_stop","args":null})"}) {
        auto answer = h.receive(text, "ovela-app://localhost/index.html", "private-1",
                                "ovela-app://localhost/index.html");
        EXPECT_EQ(answer->texts(), std::vector<std::string>{R"({"ok":true,"value":{}})"}) << text;
    }
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_TRUE(recorder.seen[2].caller.local_page);
    EXPECT_EQ(recorder.seen[2].caller.window, local);
}

TEST(Receive, ATextThatIsNoCallIsMalformedAndReachesNoHandler) {
    Recorder recorder;
    BridgeHarness h(recorder.handler());
    for (const char* text :
         {"", "tts_stop", "{", "[]", "\"tts_stop\"", "5", "null", R"({"id":1})",
          R"({"id":1,"name":5})", R"({"id":1,"name":null})", R"({"id":1,"name":["tts_stop"]})",
          R"({"id":1,"name":"tts_stop"} x)", R"({"id":1,"name":"tts_stop",})"}) {
        EXPECT_EQ(h.receive(text)->texts(), std::vector<std::string>{MALFORMED}) << text;
    }
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(Receive, ASenderOfAnotherOriginThanTheCommittedPageIsRefused) {
    Recorder recorder;
    BridgeHarness h(recorder.handler());
    struct Case {
        const char* sender;
        const char* committed;
        bool accepted;
    };
    const Case cases[] = {
        {PANEL_PAGE, PANEL_PAGE, true},
        // Same origin, another document of it (a same-document navigation on its way).
        {"https://lexmora.ovela.io/app/lexmora#play", PANEL_PAGE, true},
        {"https://LEXMORA.ovela.io:443/app/lexmora/x", PANEL_PAGE, true},
        {"https://ovela.app/app/lexmora", PANEL_PAGE, false},
        {"https://lexmora.ovela.io:8443/app/lexmora", PANEL_PAGE, false},
        {"http://lexmora.ovela.io/app/lexmora", PANEL_PAGE, false},
        {"about:blank", PANEL_PAGE, false},
        {"", PANEL_PAGE, false},
        {"not an address", PANEL_PAGE, false},
        {PANEL_PAGE, "https://ovela.app/", false},
    };
    for (const Case& c : cases) {
        const auto before = recorder.seen.size();
        auto received =
            h.receive(R"({"id":1,"name":"tts_stop","args":{}})", c.sender, "main", c.committed);
        const std::string expected = c.accepted
                                         ? std::string(R"({"ok":true,"value":{}})")
                                         : refusal_text("Command tts_stop not allowed by ACL");
        EXPECT_EQ(received->texts(), std::vector<std::string>{expected}) << c.sender;
        EXPECT_EQ(recorder.seen.size(), before + (c.accepted ? 1 : 0)) << c.sender;
    }
    // Asking again gives the same judgement (the last pair is kept).
    EXPECT_EQ(h.receive(R"({"id":1,"name":"tts_stop"})", "https://ovela.app/", "main")->texts(),
              std::vector<std::string>{refusal_text("Command tts_stop not allowed by ACL")});
    EXPECT_EQ(
        h.receive(R"({"id":1,"name":"tts_stop"})", "https://lexmora.ovela.io/", "main")->texts(),
        std::vector<std::string>{R"({"ok":true,"value":{}})"});
}

TEST(Receive, AForeignSendersCallIsRefusedWithoutReadingItsText) {
    Recorder recorder;
    BridgeHarness h(recorder.handler());
    const std::string foreign = "https://ovela.app/";
    const std::string deep = R"({"id":3,"name":"tts_stop","args":{"a":)" +
                             std::string(100000, '[') + std::string(100000, ']') + ",\"b\":1}}";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        // The name in front, as the page API writes a call, is named in the refusal; what
        // follows is not read, so neither a broken tail nor deep nesting matters.
        {R"({"id":1,"name":"tts_stop","args":{}})", "Command tts_stop not allowed by ACL"},
        {R"({"id":2,"name":"tts_speak","args":)", "Command tts_speak not allowed by ACL"},
        {deep, "Command tts_stop not allowed by ACL"},
        // Any other form names nothing.
        {R"({"name":"tts_stop","id":1})", "malformed command call"},
        {R"({"id":1, "name":"tts_stop"})", "malformed command call"},
        {R"({"id":1,"name":"tts\u005fstop"})", "malformed command call"},
        {R"({"id":1,"name":"tts_stop)", "malformed command call"},
        {"", "malformed command call"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.receive(c.text, foreign)->texts(),
                  std::vector<std::string>{refusal_text(c.error)})
            << c.text.substr(0, 60);
    }
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(Receive, ACallNestedBeyondTheBoundIsMalformed) {
    Recorder recorder;
    BridgeHarness h(recorder.handler());
    // The call object is one level and its arguments another; what they hold may fill the
    // rest of the bound.
    const auto call = [](std::size_t levels, const std::string& after) {
        return R"({"id":1,"name":"tts_stop","args":{"a":)" + std::string(levels, '[') +
               std::string(levels, ']') + after + "}}";
    };
    EXPECT_EQ(h.receive(call(fw::MAX_JSON_DEPTH - 2, ""))->texts().size(), 1u);
    ASSERT_EQ(recorder.seen.size(), 1u);
    for (const std::size_t levels : {fw::MAX_JSON_DEPTH - 1, std::size_t(100000)}) {
        for (const std::string after : {"", ",\"b\":1", ",\"b\":18446744073709551616"}) {
            EXPECT_EQ(h.receive(call(levels, after))->texts(), std::vector<std::string>{MALFORMED})
                << levels << after;
        }
    }
    EXPECT_EQ(recorder.seen.size(), 1u);
}

TEST(Receive, ArgumentsThatAreNoObjectHoldNoKeysAndTheGateJudgesFirst) {
    BridgeHarness h;
    auto game = h.app.add_window("ovela-game", PANEL_PAGE);
    const std::string listen_error =
        "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen "
        "missing required key event";
    struct Case {
        const char* name;
        const char* label;
        std::string answer;
    };
    const Case cases[] = {
        // Refused by the gate, whatever the arguments: its refusal and no other text.
        {"plugin:app|name", "ovela-game",
         refusal_text("Command plugin:app|name not allowed by ACL")},
        {"ovela_unknown", "main", refusal_text("Command ovela_unknown not allowed by ACL")},
        // Reads no arguments: runs.
        {"plugin:app|name", "main", R"({"ok":true,"value":"Ovela-lexmora"})"},
        // Reads arguments: its first key is absent.
        {"plugin:event|listen", "main", refusal_text(listen_error)},
    };
    for (const char* args : {"[]", "[1,2]", "\"x\"", "5", "-0.5", "true", "false", "null", "{}"}) {
        for (const Case& c : cases) {
            const std::string text =
                std::string(R"({"id":1,"name":")") + c.name + R"(","args":)" + args + "}";
            EXPECT_EQ(h.receive(text, PANEL_PAGE, c.label)->texts(),
                      std::vector<std::string>{c.answer})
                << c.name << " " << c.label << " " << args;
        }
    }
    // An object's keys are read as ever.
    EXPECT_EQ(h.receive(R"({"id":1,"name":"plugin:event|listen","args":{"event":"e","handler":4}})")
                  ->texts(),
              std::vector<std::string>{R"({"ok":true,"value":4})"});
    EXPECT_TRUE(game->recorded().empty());
}

// A long "data" argument carried beside the text joins the arguments as if it had been in them;
// beside a text that has one already, or not well-formed UTF-8 (which the text could not hold
// either), it makes the call malformed; a foreign sender's call is refused all the same.
TEST(Receive, DataCarriedBesideTheTextJoinsTheArguments) {
    Recorder recorder;
    BridgeHarness h(recorder.handler());
    const std::string text = R"({"id":3,"name":"tts_speak","args":{"rate":2}})";
    const std::string ascii(5000, 'Q');
    const std::string wide = "h\u00e9 " + std::string("\xf0\x9f\x98\x80") + ascii;
    for (const std::string& data : {ascii, wide, std::string()}) {
        auto answer = h.receive(text, PANEL_PAGE, "main", PANEL_PAGE, data);
        EXPECT_EQ(answer->texts(),
                  std::vector<std::string>{fw::answer_text(fw::Json{{"rate", 2}, {"data", data}})});
    }
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(std::get<fw::Json>(recorder.seen[0].payload)["data"], ascii);

    const std::string twice = R"({"id":4,"name":"tts_speak","args":{"data":"x"}})";
    for (const auto& [call, data] : std::vector<std::pair<std::string, std::string>>{
             {twice, ascii},
             {text, ascii + "\xff"},
             {text, ascii + "\xc3"},
             {text, "\xed\xa0\x80" + ascii},  // a surrogate's code, as lenient encoders write it
             {text, "\xc0\xaf"},              // an overlong form
             {text, "\xf4\x90\x80\x80"},      // past U+10FFFF
         }) {
        EXPECT_EQ(h.receive(call, PANEL_PAGE, "main", PANEL_PAGE, data)->texts(),
                  std::vector<std::string>{MALFORMED})
            << call;
    }
    EXPECT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(
        h.receive(text, "https://elsewhere.example/", "main", PANEL_PAGE, ascii)->texts(),
        std::vector<std::string>{R"({"ok":false,"error":"Command tts_speak not allowed by ACL"})"});
    EXPECT_EQ(recorder.seen.size(), 3u);
}

TEST(Receive, ACommandAnsweringLaterAnswersFromItsOwnThread) {
    std::promise<void> answered;
    BridgeHarness h([&](fw::Request& request) {
        std::thread([resolver = request.resolver, &answered] {
            resolver.resolve(fw::Json("late \xff"));
            answered.set_value();
        }).detach();
        return true;
    });
    auto received = h.receive(R"({"id":1,"name":"ovela_window_ctl","args":{"op":"size"}})");
    answered.get_future().wait();
    // Text that is not UTF-8 reaches the page as U+FFFD.
    EXPECT_EQ(received->wait(), std::vector<std::string>{R"({"ok":true,"value":"late �"})"});
    ASSERT_EQ(received->threads().size(), 1u);
    EXPECT_NE(received->threads()[0], std::this_thread::get_id());
}

TEST(Receive, EveryCallGetsExactlyOneAnswer) {
    // A handler that takes the call and drops it unanswered; one that throws.
    BridgeHarness h([](fw::Request& request) -> bool {
        if (request.name == "tts_speak") throw std::runtime_error("speech failed");
        return request.name == "tts_stop";
    });
    EXPECT_EQ(h.receive(R"({"id":1,"name":"tts_stop"})")->texts(),
              std::vector<std::string>{refusal_text("command dropped without an answer")});
    EXPECT_EQ(h.receive(R"({"id":2,"name":"tts_speak","args":{"text":"x"}})")->texts(),
              std::vector<std::string>{refusal_text("speech failed")});
    EXPECT_EQ(h.receive(R"({"id":3,"name":"vesk_devtools"})")->texts(),
              std::vector<std::string>{refusal_text("Command vesk_devtools not found")});
}

}  // namespace
}  // namespace ovela::testing

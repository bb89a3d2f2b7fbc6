#pragma once
// A bridge over the fake window system, with the built-in command table, and a way to make
// calls from a given window and page and read their one answer.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.hpp"
#include "framework/bridge.hpp"
#include "tests/support/fake_app.hpp"

namespace ovela::testing {

inline std::shared_ptr<const config::CommandTable> builtin_table() {
    static const auto shared = config::app_context().commands;
    return shared;
}

inline constexpr const char* PANEL_PAGE = "https://lexmora.ovela.io/app/lexmora?standalone=1";

struct Answer {
    int count = 0;
    std::optional<fw::CommandResult> result;
};

class BridgeHarness {
  public:
    explicit BridgeHarness(fw::CommandHandler handler = {})
        : bridge(app, builtin_table(), events, std::move(handler)) {
        main = app.add_window("main", PANEL_PAGE);
    }

    // Calls name from the web view of window (nullptr: a web view without a window of its own).
    std::shared_ptr<Answer> call(std::string name, fw::Json args,
                                 std::shared_ptr<FakeWindow> window,
                                 std::string page = PANEL_PAGE) {
        auto answer = std::make_shared<Answer>();
        fw::Request request;
        request.name = std::move(name);
        request.payload = std::move(args);
        request.caller.webview_label = window ? window->label() : "detached";
        request.caller.window = window;
        request.caller.local_page = page == "local";
        if (!request.caller.local_page) request.caller.page_address = std::move(page);
        request.resolver = fw::Resolver([answer](fw::CommandResult result) {
            ++answer->count;
            answer->result = std::move(result);
        });
        bridge.handle(std::move(request));
        return answer;
    }

    std::shared_ptr<Answer> call(std::string name, fw::Json args = fw::Json::object()) {
        return call(std::move(name), std::move(args), main);
    }

    FakeApp app;
    fw::EventHub events;
    fw::Bridge bridge;
    std::shared_ptr<FakeWindow> main;
};

}  // namespace ovela::testing

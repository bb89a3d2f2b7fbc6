#pragma once
// A bridge over the fake window system, with the built-in command table, and a way to make
// calls from a given window and page and read their one answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

// The answer texts a call got, from whichever thread gave them.
class Received {
  public:
    void add(std::string text) {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    // The answers once there is one, or what there is after max.
    std::vector<std::string> wait(std::chrono::milliseconds max = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, max, [&] { return !texts_.empty(); });
        return texts_;
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
    std::vector<std::thread::id> threads_;
};

// The answer text of an error, as the bridge writes it.
inline std::string refusal_text(const std::string& error) {
    return fw::answer_text(std::unexpected(error));
}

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

    // Hands text to the bridge as a transport does: sent by the document at sender to the web
    // view labelled label, which has committed committed. The answers' texts, as they come.
    std::shared_ptr<Received> receive(std::string_view text, std::string_view sender = PANEL_PAGE,
                                      std::string_view label = "main",
                                      std::string_view committed = PANEL_PAGE,
                                      std::optional<std::string_view> data = std::nullopt) {
        auto received = std::make_shared<Received>();
        bridge.receive({sender, text, label, committed, data},
                       [received](std::string answer) { received->add(std::move(answer)); });
        return received;
    }

    FakeApp app;
    fw::EventHub events;
    fw::Bridge bridge;
    std::shared_ptr<FakeWindow> main;
};

}  // namespace ovela::testing

#pragma once
// The application as commands and the set-up hook see it: windows by label, the window
// builder, events to pages, managed state, the async run time, running work on the main
// thread and asking the event loop to end.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/command.hpp"
#include "framework/json.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "framework/window.hpp"

namespace ovela::fw {

class App {
public:
    virtual ~App() = default;

    virtual std::shared_ptr<Window> window_by_label(std::string_view label) = 0;
    virtual std::expected<std::shared_ptr<Window>, std::string> build_window(WindowSpec spec) = 0;

    // Sends event with payload to every page that listens for it.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // Runs f on the main thread, in the event loop; false when it cannot be delivered.
    virtual bool run_on_main(std::function<void()> f) = 0;

    // Asks the event loop to end the process with status; false when the loop is gone.
    virtual bool request_exit(int status) = 0;

    // The same request through a handle that stays valid after the application is gone (it
    // then answers false), for threads that may outlive the event loop.
    virtual std::function<bool(int status)> exit_requester() = 0;

    virtual StateMap& state() = 0;
    virtual Runtime& runtime() = 0;
};

}  // namespace ovela::fw

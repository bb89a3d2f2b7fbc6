// The dispatcher's name match alone, in ns per call: a hit of each length group and misses.
// Then the native side of one cheap call as the bridge runs it (gate, dispatcher,
// `ovela_app_ready` with its own-page check, the answer through the resolver), and the own-page
// check alone, to show what a call costs the shell before the web view's own work.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "config/settings.hpp"
#include "framework/bridge.hpp"
#include "src/main/command_table.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/own_page.hpp"
#include "tests/support/fake_app.hpp"

namespace {

using namespace ovela;

void match_names(benchmark::State& state, std::vector<std::string> names) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shell::match_command(names[i]));
        i = (i + 1) % names.size();
    }
}

BENCHMARK_CAPTURE(match_names, shell_names,
                  std::vector<std::string>{"tts_available", "ovela_app_ready", "ovela_update_chunk",
                                           "ovela_signin_forget_here", "tts_stop"});
BENCHMARK_CAPTURE(match_names, near_misses,
                  std::vector<std::string>{"ovela_app_readY", "vesk_devtools",
                                           "plugin:event|listen", "x", "ovela_signin_forget_herE"});

fw::Caller own_page_caller(std::shared_ptr<fw::Window> window) {
    fw::Caller caller;
    caller.webview_label = "main";
    caller.window = std::move(window);
    caller.page_address = config::panel_address();
    return caller;
}

void BM_OwnPageCheck(benchmark::State& state) {
    const auto caller = own_page_caller(std::make_shared<testing::FakeWindow>("main"));
    for (auto _ : state) benchmark::DoNotOptimize(shell::is_own_page(caller));
}
BENCHMARK(BM_OwnPageCheck);

// A whole call from the panel page, from the request the web view's handler builds to the
// answer handed back; the resolver's delivery only counts the answers.
void BM_AppReadyThroughTheBridge(benchmark::State& state) {
    testing::FakeApp app;
    fw::EventHub events;
    fw::Bridge bridge(app, config::app_context().commands, events, shell::dispatch_command);
    auto window = app.add_window("main", config::panel_address());
    std::uint64_t answered = 0, failed = 0;
    for (auto _ : state) {
        fw::Request request;
        request.name = "ovela_app_ready";
        request.payload = fw::Json::object();
        request.caller = own_page_caller(window);
        request.resolver = fw::Resolver([&](fw::CommandResult result) {
            ++answered;
            if (!result) ++failed;
        });
        bridge.handle(std::move(request));
    }
    // A run whose calls were refused would time the wrong path.
    if (failed != 0 || answered != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("calls were refused");
}
BENCHMARK(BM_AppReadyThroughTheBridge);

}  // namespace

BENCHMARK_MAIN();

// The gate's decision alone, per call, for the calls pages make.
#include <benchmark/benchmark.h>

#include "config/app_context.hpp"
#include "framework/gate.hpp"

namespace {

using ovela::fw::CallSite;
using ovela::fw::Gate;

const Gate& gate() {
    static const Gate instance(ovela::config::app_context().commands);
    return instance;
}

CallSite call(const char* command, const char* window, const char* page) {
    CallSite site;
    site.command = command;
    site.window_label = window;
    site.webview_label = window;
    site.local_page = std::string_view(page) == "local";
    if (!site.local_page) site.page_address = page;
    return site;
}

void run(benchmark::State& state, const CallSite& site) {
    const Gate& g = gate();
    for (auto _ : state) {
        auto decision = g.decide(site);
        benchmark::DoNotOptimize(decision);
    }
}

// The common case: the panel page in the main window, calls in a run from one address.
void BM_PanelPageMainWindow(benchmark::State& state) {
    run(state, call("plugin:event|listen", "main",
                    "https://lexmora.ovela.io/app/lexmora?standalone=1&sv=1.1.0.13"));
}
BENCHMARK(BM_PanelPageMainWindow);

void BM_LocalPage(benchmark::State& state) { run(state, call("tts_speak", "main", "local")); }
BENCHMARK(BM_LocalPage);

void BM_BattleWindowSibling(benchmark::State& state) {
    run(state, call("ovela_window_ctl", "ovela-battle-12", "https://ovela.app/play"));
}
BENCHMARK(BM_BattleWindowSibling);

void BM_RefusedUnknownName(benchmark::State& state) {
    run(state, call("plugin:window|close", "main", "https://lexmora.ovela.io/"));
}
BENCHMARK(BM_RefusedUnknownName);

void BM_RefusedWindow(benchmark::State& state) {
    run(state, call("tts_speak", "ovela-game", "https://lexmora.ovela.io/"));
}
BENCHMARK(BM_RefusedWindow);

// Worst case: every call from another address than the last, so each one parses its address.
void BM_AlternatingAddresses(benchmark::State& state) {
    const CallSite a = call("tts_speak", "main", "https://lexmora.ovela.io/app/lexmora?x=1");
    const CallSite b = call("tts_speak", "main", "https://a.b.ovela.io/other/path");
    const Gate& g = gate();
    bool flip = false;
    for (auto _ : state) {
        auto decision = g.decide(flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_AlternatingAddresses);

}  // namespace

BENCHMARK_MAIN();

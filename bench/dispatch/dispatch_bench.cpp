// The dispatcher's name match alone, in ns per call: a hit of each length group and misses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "src/main/command_table.hpp"

namespace {

void match_names(benchmark::State& state, std::vector<std::string> names) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovela::shell::match_command(names[i]));
        i = (i + 1) % names.size();
    }
}

BENCHMARK_CAPTURE(match_names, shell_names,
                  std::vector<std::string>{"tts_available", "ovela_app_ready", "ovela_update_chunk",
                                           "ovela_signin_forget_here", "tts_stop"});
BENCHMARK_CAPTURE(match_names, near_misses,
                  std::vector<std::string>{"ovela_app_readY", "vesk_devtools", "plugin:event|listen",
                                           "x", "ovela_signin_forget_herE"});

}  // namespace

BENCHMARK_MAIN();

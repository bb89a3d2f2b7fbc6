// Decoding 1 MiB pieces as the page hands them over: plain, with line breaks every 76
// characters, and with blanks that break the four-character groups.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "src/main/base64.hpp"

namespace {

constexpr std::size_t MIB = 1 << 20;

std::string encoded(std::size_t bytes, std::size_t line, std::size_t blank_every) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(1);
    std::string text;
    text.reserve(bytes * 4 / 3 + bytes / 32);
    for (std::size_t i = 0, col = 0; i < bytes * 4 / 3; ++i) {
        text += alphabet[random() & 63];
        if (line != 0 && ++col == line) {
            text += '\n';
            col = 0;
        }
        if (blank_every != 0 && i % blank_every == blank_every - 1) text += ' ';
    }
    return text;
}

void run(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto bytes = ovela::shell::decode_base64(text);
        benchmark::DoNotOptimize(bytes);
    }
    // Bytes read per second; the counter is shown in GB/s when asked for in SI units.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodePlain(benchmark::State& state) { run(state, encoded(MIB, 0, 0)); }
void BM_DecodeLines76(benchmark::State& state) { run(state, encoded(MIB, 76, 0)); }
void BM_DecodeBlanksEvery30(benchmark::State& state) { run(state, encoded(MIB, 0, 30)); }

BENCHMARK(BM_DecodePlain);
BENCHMARK(BM_DecodeLines76);
BENCHMARK(BM_DecodeBlanksEvery30);

}  // namespace

// One parse of an absolute address, in ns per call: the panel's address with a domain host,
// a loopback address with an IPv4 host and a port, and an address with an international
// domain name (the UTS #46 road).
#include <benchmark/benchmark.h>

#include <string>

#include "url/url.hpp"

namespace {

void parse(benchmark::State& state, std::string address) {
    for (auto _ : state) {
        auto parsed = ovela::url::parse_url(address);
        if (!parsed) state.SkipWithError(parsed.error().c_str());
        benchmark::DoNotOptimize(parsed);
    }
}

BENCHMARK_CAPTURE(parse, panel,
                  std::string("https://lexmora.ovela.io/app/lexmora?standalone=1&sv=1.1.0.13"));
BENCHMARK_CAPTURE(parse, loopback,
                  std::string("https://127.0.0.1:43127/app/lexmora/round-trip?mode=shell"));
BENCHMARK_CAPTURE(parse, international, std::string("https://b\xc3\xbc\x63her.example/a/b?c#d"));

}  // namespace

// One 1 MiB piece through ovela_update_chunk against the display-free application: decoding,
// the append to the installer file and the progress event, without the bridge.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "src/main/download_slot.hpp"
#include "src/main/update.hpp"
#include "tests/support/fake_app.hpp"

namespace {

namespace fs = std::filesystem;

std::string encoded_piece(std::size_t bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes * 4 / 3, 'A');
    // The odd factor 7919 steps through all 64 letters before repeating; the first indices are 0,
    // 47 and 30, giving "Ave".
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = alphabet[(i * 7919) & 63];
    return text;
}

void BM_UpdateChunk1MiB(benchmark::State& state) {
    std::string dir = (fs::temp_directory_path() / "ovela-chunk-bench.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const char* old = getenv("TMPDIR");
    // Copied because the pointer from getenv may become invalid at the setenv below. An unset and
    // an empty TMPDIR both end up as an empty text and are unset at the end.
    const std::string old_tmpdir = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    ovela::testing::FakeApp app;
    app.state().add_if_absent<ovela::shell::DownloadSlot>();
    // The requests keep a pointer to app, so app has to outlive them. Both are built once before
    // the loop, which keeps the encoding of the piece out of the timing.
    auto request = [&](std::string name, ovela::fw::Json args) {
        ovela::fw::Request r;
        r.name = std::move(name);
        r.payload = std::move(args);
        r.app = &app;
        return r;
    };
    const auto begin = request("ovela_update_begin", {{"filename", "bench.deb"}});
    const auto chunk = request("ovela_update_chunk", {{"data", encoded_piece(1 << 20)}});
    int pieces = 0;
    for (auto _ : state) {
        // A new file now and then keeps the benchmark's disk use small.
        if (pieces++ % 64 == 0) {
            // Runs before pieces 0, 64, 128 and so on, so a file takes at most 64 pieces. The
            // clock is paused to leave the begin command out of the figure, and the collected
            // events are dropped so they do not pile up.
            state.PauseTiming();
            (void)ovela::shell::ovela_update_begin(begin);
            app.events.clear();
            state.ResumeTiming();
        }
        auto answer = ovela::shell::ovela_update_chunk(chunk);
        if (!answer) state.SkipWithError(answer.error().c_str());
        benchmark::DoNotOptimize(answer);
    }
    // Counts 1 MiB of decoded data per iteration, not the base64 text, which is a third longer.
    state.SetBytesProcessed(state.iterations() * (1 << 20));
    fs::remove_all(dir);
    if (old_tmpdir.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", old_tmpdir.c_str(), 1);
}

BENCHMARK(BM_UpdateChunk1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

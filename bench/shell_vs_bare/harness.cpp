// Measures the shell against a bare WebKitGTK window in one run, in pairs of runs back to
// back (their order alternating from pair to pair):
//   - start-up to the first finished load of a page, and the memory (PSS, USS) of the program
//     and its WebKit processes after that load, both programs measured side by side;
//   - the round trip of a cheap command, one at a time and with 16 in flight, and the CPU time
//     that the program's process and its web process spend per call;
//   - the installer hand-over: 64 pieces of 1 MiB as base64, one call each.
// Prints the figure lines of figures.hpp, "name: value unit [min–max]".
//
//   shell_vs_bare [PAIRS]     (5 by default)
// BENCH_SMAPS=<folder> keeps /proc/<pid>/smaps of each measured start there.
//
// Runs on a display (scripts/with-display) and in a private keyring (scripts/with-keyring).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/shell_vs_bare/figures.hpp"
#include "bench/shell_vs_bare/pages.hpp"
#include "bench/shell_vs_bare/processes.hpp"
#include "tests/support/https_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ovela::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// What the pages send back to the harness, one at a time.
template <class T>
class Mailbox {
  public:
    void post(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        cv_.notify_all();
    }
    std::optional<T> take(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return value_.has_value(); });
        auto value = std::move(value_);
        value_.reset();
        return value;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
};

// Runs one measurement of each program per pair, the shell first in even pairs and the bare
// program first in odd ones; a pair counts only when both of its runs gave figures.
template <class Figures>
std::vector<std::pair<Figures, Figures>> run_pairs(
    int pairs, const std::function<std::optional<Figures>(bool shell)>& run) {
    std::vector<std::pair<Figures, Figures>> out;
    for (int i = 0; i < pairs; ++i) {
        std::optional<Figures> shell, bare;
        if (i % 2 == 0) {
            shell = run(true);
            bare = run(false);
        } else {
            bare = run(false);
            shell = run(true);
        }
        if (shell && bare) out.emplace_back(std::move(*shell), std::move(*bare));
    }
    return out;
}

void print(const std::string& name, const PairedFigure& figure, FigureFormat format) {
    std::fputs(figure_lines(name, figure, format).c_str(), stdout);
    std::fflush(stdout);
}

struct StartFigures {
    double ms = 0;
    TreeMemory memory;
};

struct TripFigures {
    double median_us = 0, p99_us = 0, calls_per_s = 0, cpu_ui_us = 0, cpu_web_us = 0;
};

// Every call after the first, over which the CPU time is taken: 9,999 more sequential calls,
// the mark of the in-flight phase, 16,000 calls in flight and the closing mark.
constexpr double CALLS_AFTER_FIRST = 9999 + 1 + 16000 + 1;

}  // namespace

int main(int argc, char** argv) try {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* smaps_folder = std::getenv("BENCH_SMAPS");

    ovela::test::HttpsServer server;
    Mailbox<Clock::time_point> loaded;
    Mailbox<nlohmann::json> reports;
    auto html = [](std::string page) {
        return [page = std::move(page)](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        };
    };
    server.server().Get("/app/lexmora/load", html(LOAD_PAGE));
    server.server().Get("/app/lexmora/round-trip", html(ROUND_TRIP_PAGE));
    server.server().Get("/app/lexmora/handover", html(handover_page(true)));
    server.server().Get("/bare/handover", html(handover_page(false)));
    server.server().Post("/loaded", [&](const httplib::Request&, httplib::Response& res) {
        loaded.post(Clock::now());
        res.set_content("ok", "text/plain");
    });
    server.server().Get("/report", [&](const httplib::Request& req, httplib::Response& res) {
        reports.post(nlohmann::json::parse(req.get_param_value("r"), nullptr, false));
        res.set_content("", "text/plain");
    });
    server.start();

    const std::string cert = server.cert_path().string();
    const std::string origin = server.origin();
    const Env test_env = {{"OVELA_TEST_PANEL_HOST", server.host()}, {"OVELA_TEST_CA_FILE", cert}};
    auto bare_argv = [&](const std::string& address) {
        return std::vector<std::string>{OVELA_BARE_PROGRAM, address, cert, "127.0.0.1"};
    };
    int status = 0;

    // Start-up and memory. The two of a pair start one after the other; the first waits,
    // settled, while the second starts. Then the memory of both is read at one moment: a page
    // that both map counts alike in both, and so does one that other programs on the machine
    // map as well, however many of them run just then.
    struct Started {
        std::unique_ptr<Child> child;
        double ms = 0;
    };
    auto start = [&](bool shell) -> std::optional<Started> {
        const std::string address = origin + "/app/lexmora/load";
        loaded.clear();
        const auto t0 = Clock::now();
        auto child = std::make_unique<Child>(
            shell ? std::vector<std::string>{OVELA_SHELL_PROGRAM, address} : bare_argv(address),
            test_env, false);
        const auto at = loaded.take(30s);
        if (!at) {
            std::fprintf(stderr, "harness: %s never finished its load\n", shell ? "shell" : "bare");
            return std::nullopt;
        }
        return Started{std::move(child),
                       std::chrono::duration<double, std::milli>(*at - t0).count()};
    };
    int start_pair_number = 0;
    auto start_pair =
        [&](bool shell_first) -> std::optional<std::pair<StartFigures, StartFigures>> {
        auto first = start(shell_first);
        if (!first) return std::nullopt;
        auto second = start(!shell_first);
        if (!second) return std::nullopt;
        // Both settled: the memory of a WebKit process still changes for a few seconds after
        // its first load.
        std::this_thread::sleep_for(3s);
        Started& shell = shell_first ? *first : *second;
        Started& bare = shell_first ? *second : *first;
        StartFigures shell_figures{shell.ms, tree_memory(shell.child->pid())};
        StartFigures bare_figures{bare.ms, tree_memory(bare.child->pid())};
        if (smaps_folder != nullptr) {
            const std::string number = std::to_string(start_pair_number);
            save_smaps(shell.child->pid(), smaps_folder, "shell" + number);
            save_smaps(bare.child->pid(), smaps_folder, "bare" + number);
        }
        ++start_pair_number;
        return std::pair{shell_figures, bare_figures};
    };
    // One pair first that does not count: it pays for the cold caches of whichever runs first.
    (void)start_pair(true);
    start_pair_number = 0;
    std::vector<std::pair<StartFigures, StartFigures>> starts;
    for (int i = 0; i < pairs; ++i) {
        if (auto pair = start_pair(i % 2 == 0)) starts.push_back(std::move(*pair));
    }
    PairedFigure startup, pss_total, pss_ui, pss_web, uss_total, uss_ui;
    for (const auto& [s, b] : starts) {
        startup.add(s.ms, b.ms);
        pss_total.add(s.memory.all.pss, b.memory.all.pss);
        pss_ui.add(s.memory.ui.pss, b.memory.ui.pss);
        pss_web.add(s.memory.web.pss, b.memory.web.pss);
        uss_total.add(s.memory.all.uss, b.memory.all.uss);
        uss_ui.add(s.memory.ui.uss, b.memory.ui.uss);
    }
    if (starts.empty()) status = 1;
    print("startup", startup, {"ms", 1});
    print("memory_pss_total", pss_total, {"MiB", 2, true});
    print("memory_pss_ui", pss_ui, {"MiB", 2, true});
    print("memory_pss_web", pss_web, {"MiB", 2, true});
    print("memory_uss_total", uss_total, {"MiB", 2, true});
    print("memory_uss_ui", uss_ui, {"MiB", 2, true});

    // Round trips.
    auto trips = [&](bool shell) -> std::optional<TripFigures> {
        const std::string address =
            origin + "/app/lexmora/round-trip?mode=" + (shell ? "shell" : "bare");
        Child child(
            shell ? std::vector<std::string>{OVELA_SHELL_ROUND_TRIP, address} : bare_argv(address),
            test_env, true);
        const std::string started = child.read_line(60s);
        const TreeCpu before = tree_cpu(child.pid());
        const std::string line = child.read_line(180s);
        const TreeCpu after = tree_cpu(child.pid());
        const char* who = shell ? "shell" : "bare";
        auto report = nlohmann::json::parse(line, nullptr, false);
        if (started.find("started") == std::string::npos || !report.is_object()) {
            std::fprintf(stderr, "harness: no round-trip figures from %s\n", who);
            return std::nullopt;
        }
        if (report.value("failures", 0) != 0 || report.value("samples", 0) == 0) {
            std::fprintf(stderr, "harness: %s: %d calls failed (%s); run not counted\n", who,
                         report.value("failures", 0),
                         report.value("first_error", std::string()).c_str());
            return std::nullopt;
        }
        return TripFigures{report.value("median_us", 0.0), report.value("p99_us", 0.0),
                           report.value("calls_per_s", 0.0),
                           (after.ui - before.ui) / CALLS_AFTER_FIRST,
                           (after.web - before.web) / CALLS_AFTER_FIRST};
    };
    const auto trip_pairs = run_pairs<TripFigures>(pairs, trips);
    PairedFigure median, p99, rate, cpu_ui, cpu_web;
    for (const auto& [s, b] : trip_pairs) {
        median.add(s.median_us, b.median_us);
        p99.add(s.p99_us, b.p99_us);
        rate.add(s.calls_per_s, b.calls_per_s);
        cpu_ui.add(s.cpu_ui_us, b.cpu_ui_us);
        cpu_web.add(s.cpu_web_us, b.cpu_web_us);
    }
    if (trip_pairs.empty()) status = 1;
    print("round_trip_median", median, {"us", 1});
    print("round_trip_p99", p99, {"us", 1});
    print("in_flight_throughput", rate, {"calls/s", 0});
    print("round_trip_cpu_ui", cpu_ui, {"us/call", 1});
    print("round_trip_cpu_web", cpu_web, {"us/call", 1});

    // The installer hand-over. The shell writes the pieces below its TMPDIR.
    std::string folder_template = (fs::temp_directory_path() / "ovela-handover-XXXXXX").string();
    if (mkdtemp(folder_template.data()) == nullptr) throw std::runtime_error("mkdtemp");
    const fs::path folder = folder_template;
    Env handover_env = test_env;
    handover_env["TMPDIR"] = folder.string();
    handover_env["OVELA_SHARED_SIGNIN"] = "0";
    const double mib = double(HANDOVER_PIECES) * HANDOVER_PIECE_BYTES / (1 << 20);
    auto handover = [&](bool shell) -> std::optional<double> {
        reports.clear();
        std::optional<nlohmann::json> report;
        {
            Child child(shell ? std::vector<std::string>{OVELA_SHELL_PROGRAM,
                                                         origin + "/app/lexmora/handover"}
                              : bare_argv(origin + "/bare/handover"),
                        handover_env, false);
            report = reports.take(180s);
        }
        std::error_code ignored;
        fs::remove_all(folder / "ovela-update", ignored);
        if (!report || !report->is_object() || !report->value("ok", false) ||
            !report->contains("ms") || !(*report)["ms"].is_number()) {
            std::fprintf(stderr, "harness: hand-over of %s failed: %s\n", shell ? "shell" : "bare",
                         report ? report->dump().c_str() : "no report");
            return std::nullopt;
        }
        const double ms = (*report)["ms"].get<double>();
        return ms > 0 ? std::optional<double>(mib / (ms / 1000.0)) : std::nullopt;
    };
    const auto handovers = run_pairs<double>(pairs, handover);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    PairedFigure handover_rate;
    for (const auto& [s, b] : handovers) handover_rate.add(s, b);
    if (handovers.empty()) status = 1;
    print("update_handover", handover_rate, {"MiB/s", 1});
    return status;
} catch (const std::exception& e) {
    std::fprintf(stderr, "harness: %s\n", e.what());
    return 1;
}

// Measures the shell against a bare WebKitGTK window in one run, interleaving the two:
// start-up to the first finished load of a page, memory (PSS) of the process and its web
// processes after that load, and the round trip of a cheap command, one at a time and with 16
// in flight. Prints one line per figure, "name: value unit".
//
// Runs on a display (scripts/with-display) and in a private keyring (scripts/with-keyring).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_server.hpp"
#include "tests/support/spawn_arguments.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* LOAD_PAGE = R"(<!doctype html><html><body><script>
addEventListener('load', () => fetch('/loaded', {method: 'POST', body: 'x'}));
</script></body></html>)";

// The same loop for both: 10,000 sequential calls, then 16 workers sharing 16,000 calls. Every
// answer is checked (the shell's command answers null, the bare handler the text's length), so
// a run whose calls failed cannot pass for a fast one.
constexpr const char* ROUND_TRIP_PAGE = R"(<!doctype html><html><body><script>
const shell = new URLSearchParams(location.search).get('mode') === 'shell';
const call = shell ? (args) => window.__OVELA_SHELL__.invoke('ovela_app_ready', args)
                   : (args) => window.webkit.messageHandlers.bare.postMessage(args);
const plain = shell ? {} : 'x';
const wanted = shell ? null : 1;
let failures = 0, firstError = '';
async function one() {
  try {
    const answer = await call(plain);
    if (answer !== wanted) { failures++; firstError = firstError || 'answer ' + JSON.stringify(answer); }
  } catch (error) {
    failures++;
    firstError = firstError || String(error);
  }
}
async function run() {
  for (let i = 0; i < 10000; i++) await one();
  await call({mark: 'in-flight'});
  let next = 0;
  const total = 16000;
  async function worker() { while (next < total) { next++; await one(); } }
  await Promise.all(Array.from({length: 16}, worker));
  call({mark: 'done', calls: total, failures: failures, error: firstError});
}
addEventListener('load', () => run());
</script></body></html>)";

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output, when captured
};

Child spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& extra_env, bool capture_out) {
    const ovela::test::SpawnArguments spawn_arguments(argv, extra_env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (capture_out) {
        if (pipe(pipe_fds) != 0) std::abort();
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // its own group, so its web processes end with it
    Child child;
    if (posix_spawn(&child.pid, argv[0].c_str(), &actions, &attributes, spawn_arguments.argv(),
                    spawn_arguments.envp()) != 0) {
        std::fprintf(stderr, "harness: cannot start %s\n", argv[0].c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (capture_out) {
        close(pipe_fds[1]);
        child.out = pipe_fds[0];
    }
    return child;
}

void stop(Child& child) {
    kill(-child.pid, SIGTERM);
    for (int i = 0; i < 60; ++i) {
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) break;
        std::this_thread::sleep_for(50ms);
        if (i == 59) {
            kill(-child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
    }
    kill(-child.pid, SIGKILL);  // web processes that outlived the UI process
    if (child.out >= 0) close(child.out);
}

// Proportional and unique set size of one process, in MiB; 0 when it is gone. PSS shares
// each library page among all processes that map it, so it drifts with whatever else runs on
// the machine; USS (the private pages alone) does not.
struct SetSize {
    double pss = 0;
    double uss = 0;
};

SetSize set_size_mib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key, rest;
    SetSize kib;
    double value = 0;
    while (rollup >> key) {
        if (key == "Pss:" && rollup >> value) kib.pss += value;
        if ((key == "Private_Clean:" || key == "Private_Dirty:") && rollup >> value)
            kib.uss += value;
        std::getline(rollup, rest);
    }
    return {kib.pss / 1024.0, kib.uss / 1024.0};
}

// Every process below root (its web, network and sandbox helper processes).
std::vector<pid_t> descendants(pid_t root) {
    std::vector<pid_t> tree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close_paren = line.rfind(')');
            if (close_paren == std::string::npos) continue;
            std::istringstream rest(line.substr(close_paren + 2));
            char state;
            pid_t parent;
            rest >> state >> parent;
            const pid_t pid = std::stoi(name);
            if (std::find(tree.begin(), tree.end(), parent) != tree.end() &&
                std::find(tree.begin(), tree.end(), pid) == tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    tree.erase(tree.begin());
    return tree;
}

struct Memory {
    SetSize ui;   // the UI process
    SetSize web;  // all the processes it started
};

Memory tree_memory(pid_t root) {
    Memory memory;
    memory.ui = set_size_mib(root);
    for (pid_t pid : descendants(root)) {
        const SetSize one = set_size_mib(pid);
        memory.web.pss += one.pss;
        memory.web.uss += one.uss;
    }
    return memory;
}

// CPU time (user and system, all threads) of the process and of all it started, in
// microseconds.
struct CpuTime {
    double ui = 0;
    double web = 0;
};

double cpu_us(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat_file, line);
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream rest(line.substr(close_paren + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Counted from the state field on, utime and stime are the 12th and 13th.
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i == 12) utime = std::stod(field);
        if (i == 13) stime = std::stod(field);
    }
    return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

CpuTime tree_cpu(pid_t root) {
    CpuTime cpu;
    cpu.ui = cpu_us(root);
    for (pid_t pid : descendants(root)) cpu.web += cpu_us(pid);
    return cpu;
}

std::string read_line(int fd, std::chrono::seconds limit) {
    std::string text;
    const auto deadline = Clock::now() + limit;
    char c;
    while (Clock::now() < deadline) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 200000};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return text;
        text += c;
    }
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void print(const std::string& name, double shell, double bare, const char* unit, bool difference) {
    std::printf("%s_shell: %.2f %s\n", name.c_str(), shell, unit);
    std::printf("%s_bare: %.2f %s\n", name.c_str(), bare, unit);
    if (difference) {
        std::printf("%s_difference: %.2f %s\n", name.c_str(), shell - bare, unit);
    } else {
        std::printf("%s_ratio: %.3f\n", name.c_str(), bare > 0 ? shell / bare : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    ovela::test::HttpsServer server;
    std::mutex mutex;
    std::condition_variable loaded_cv;
    std::optional<Clock::time_point> loaded_at;
    server.server().Get("/app/lexmora/load", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(LOAD_PAGE, "text/html");
    });
    server.server().Get("/app/lexmora/round-trip",
                        [](const httplib::Request&, httplib::Response& res) {
                            res.set_content(ROUND_TRIP_PAGE, "text/html");
                        });
    server.server().Post("/loaded", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        loaded_at = Clock::now();
        loaded_cv.notify_all();
        res.set_content("ok", "text/plain");
    });
    server.start();

    const std::string cert = server.cert_path().string();
    const std::map<std::string, std::string> test_env = {{"OVELA_TEST_PANEL_HOST", server.host()},
                                                         {"OVELA_TEST_CA_FILE", cert}};
    const std::string load_url = server.origin() + "/app/lexmora/load";
    const std::string trip_url = server.origin() + "/app/lexmora/round-trip";

    struct StartFigures {
        std::vector<double> startup, ui, web, total, ui_uss, web_uss;
    };
    auto time_start = [&](const std::vector<std::string>& argv_run, StartFigures* figures) {
        {
            std::lock_guard lock(mutex);
            loaded_at.reset();
        }
        const auto t0 = Clock::now();
        Child child = spawn(argv_run, test_env, false);
        std::unique_lock lock(mutex);
        if (loaded_cv.wait_for(lock, 30s, [&] { return loaded_at.has_value(); })) {
            const double ms = std::chrono::duration<double, std::milli>(*loaded_at - t0).count();
            lock.unlock();
            std::this_thread::sleep_for(1500ms);  // let the web processes settle
            const Memory memory = tree_memory(child.pid);
            if (figures != nullptr) {
                figures->startup.push_back(ms);
                figures->ui.push_back(memory.ui.pss);
                figures->web.push_back(memory.web.pss);
                figures->total.push_back(memory.ui.pss + memory.web.pss);
                figures->ui_uss.push_back(memory.ui.uss);
                figures->web_uss.push_back(memory.web.uss);
            }
        } else {
            std::fprintf(stderr, "harness: %s never finished its load\n", argv_run[0].c_str());
        }
        stop(child);
    };

    const std::vector<std::string> shell_run = {OVELA_SHELL_PROGRAM, load_url};
    const std::vector<std::string> bare_run = {OVELA_BARE_PROGRAM, load_url, cert, "127.0.0.1"};
    // One pair first that does not count: it pays for the cold caches of whichever runs first.
    time_start(shell_run, nullptr);
    time_start(bare_run, nullptr);
    StartFigures shell_start, bare_start;
    for (int i = 0; i < runs; ++i) {
        time_start(shell_run, &shell_start);
        time_start(bare_run, &bare_start);
    }
    print("startup", median(shell_start.startup), median(bare_start.startup), "ms", false);
    print("memory_pss_ui", median(shell_start.ui), median(bare_start.ui), "MiB", true);
    print("memory_pss_web", median(shell_start.web), median(bare_start.web), "MiB", true);
    print("memory_pss_total", median(shell_start.total), median(bare_start.total), "MiB", true);
    print("memory_uss_ui", median(shell_start.ui_uss), median(bare_start.ui_uss), "MiB", true);
    print("memory_uss_web", median(shell_start.web_uss), median(bare_start.web_uss), "MiB", true);

    struct TripFigures {
        std::vector<double> median, p99, rate, cpu_ui, cpu_web;
    };
    // Every call after the first: 9,999 more sequential calls, the mark of the in-flight phase,
    // 16,000 calls in flight and the closing mark.
    constexpr double CALLS_AFTER_FIRST = 9999 + 1 + 16000 + 1;
    auto time_round_trips = [&](const std::vector<std::string>& argv_run, TripFigures& out) {
        Child child = spawn(argv_run, test_env, true);
        const std::string started = read_line(child.out, 60s);
        const CpuTime before = tree_cpu(child.pid);
        const std::string line = read_line(child.out, 180s);
        const CpuTime after = tree_cpu(child.pid);
        stop(child);
        auto figures = nlohmann::json::parse(line, nullptr, false);
        if (started.find("started") == std::string::npos || figures.is_discarded()) {
            std::fprintf(stderr, "harness: no figures from %s\n", argv_run[0].c_str());
            return;
        }
        if (figures.value("failures", 0) != 0 || figures.value("samples", 0) == 0) {
            std::fprintf(stderr, "harness: %s: %d calls failed (%s); run not counted\n",
                         argv_run[0].c_str(), figures.value("failures", 0),
                         figures.value("first_error", std::string()).c_str());
            return;
        }
        out.median.push_back(figures["median_us"]);
        out.p99.push_back(figures["p99_us"]);
        out.rate.push_back(figures["calls_per_s"]);
        out.cpu_ui.push_back((after.ui - before.ui) / CALLS_AFTER_FIRST);
        out.cpu_web.push_back((after.web - before.web) / CALLS_AFTER_FIRST);
    };
    const int trip_runs = std::max(5, runs);
    TripFigures shell_trips, bare_trips;
    for (int i = 0; i < trip_runs; ++i) {
        time_round_trips({OVELA_SHELL_ROUND_TRIP, trip_url + "?mode=shell"}, shell_trips);
        time_round_trips({OVELA_BARE_PROGRAM, trip_url + "?mode=bare", cert, "127.0.0.1"},
                         bare_trips);
    }
    print("round_trip_median", median(shell_trips.median), median(bare_trips.median), "us", false);
    print("round_trip_p99", median(shell_trips.p99), median(bare_trips.p99), "us", false);
    print("in_flight_throughput", median(shell_trips.rate), median(bare_trips.rate), "calls/s",
          false);
    // Where a call's time goes: CPU spent per call in the UI process and in the web processes.
    print("round_trip_cpu_ui", median(shell_trips.cpu_ui), median(bare_trips.cpu_ui), "us/call",
          false);
    print("round_trip_cpu_web", median(shell_trips.cpu_web), median(bare_trips.cpu_web), "us/call",
          false);
    return 0;
}

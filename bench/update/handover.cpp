// The installer hand-over end to end: a page sends 64 MiB in 1 MiB base64 pieces, once
// through the shell's update commands in the running shell, once to a bare WebKitGTK message
// handler that only answers each piece's length. Prints the figures of each run, interleaved.
// Needs a display (scripts/with-display).
//
//   update_handover [RUNS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_server.hpp"

// POSIX leaves the declaration of this variable to the program; start() copies the inherited
// environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr int PIECES = 64;
constexpr int PIECE_BYTES = 1 << 20;

// Used both for the server's route and for the address given to the shell, so the two cannot drift
// apart.
const char* const PANEL_PATH = "/app/lexmora";

// Makes the page for one side. The piece is encoded once before the clock starts and the same text
// is sent N times, so the time holds the hand-over and not the encoding.
std::string page(bool shell) {
    std::string text =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
        "function report(r){return fetch('/report?r='+encodeURIComponent(JSON.stringify(r)));}\n"
        "const N=" +
        std::to_string(PIECES) + ", SIZE=" + std::to_string(PIECE_BYTES) +
        ";\n"
        "const parts=[]; for(let i=0;i<SIZE;i+=4096){let s='';"
        "for(let k=0;k<4096;k++)s+=String.fromCharCode((i+k)*7919&255);parts.push(s);}\n"
        "const piece=btoa(parts.join(''));\n";
    if (shell) {
        // The listener is registered before the begin command so that no progress event is missed.
        // The begin command lies inside the measured time here, while the install command is timed
        // on its own between t2 and t3.
        text +=
            "(async function(){const api=window.__OVELA_SHELL__;let events=0;\n"
            "await api.listen('ovela://update-progress',function(){events++;});\n"
            "const t0=performance.now();\n"
            "await api.invoke('ovela_update_begin',{filename:'bench.deb',total:N*SIZE});\n"
            "for(let i=0;i<N;i++) await api.invoke('ovela_update_chunk',{data:piece});\n"
            "const t1=performance.now();\n"
            "const t2=performance.now(); await api.invoke('ovela_update_install',{});\n"
            "const t3=performance.now();\n"
            "await report({ms:t1-t0,install_ms:t3-t2,events:events});\n"
            "})().catch(function(e){report({error:String(e)});});\n";
    } else {
        // Each piece is awaited before the next is sent, as on the shell's side. The two marks
        // follow only after the report has been answered, so they cannot affect the figure.
        text +=
            "(async function(){const h=window.webkit.messageHandlers.bare;\n"
            "const t0=performance.now();\n"
            "for(let i=0;i<N;i++) await h.postMessage(piece);\n"
            "const t1=performance.now();\n"
            "await report({ms:t1-t0});\n"
            "h.postMessage({mark:'in-flight'}); h.postMessage({mark:'done',calls:0});\n"
            "})().catch(function(e){report({error:String(e)});});\n";
    }
    return text + "</script></body></html>";
}

// Passes a report from the server's handler to the main thread. There is a single slot: a second
// report that arrives before take() replaces the first.
class Reports {
  public:
    void add(Json r) {
        std::lock_guard lock(mutex_);
        last_ = std::move(r);
        cv_.notify_all();
    }
    std::optional<Json> take(std::chrono::seconds max) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so a report that came earlier is found at once
        // and a spurious wake-up does no harm. When the time runs out the slot is still empty and
        // the result is nullopt.
        cv_.wait_for(lock, max, [&] { return last_.has_value(); });
        auto r = std::move(last_);
        // A moved-from optional still counts as holding a value; without the reset the next take()
        // would return at once with a hollow report.
        last_.reset();
        return r;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Json> last_;
};

// Starts a program with the inherited environment, in which the entries of extra win over those of
// the same name. Returns -1 when the start fails, which callers must check before using the pid.
pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            const fs::path& log) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (const auto eq = entry.find('='); eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    // The pointers refer into env_text and copy, so they are taken only once those vectors are
    // complete; a later push_back could move the strings. Both lists need the closing null
    // pointer.
    std::vector<char*> envp, args;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened as descriptor 1 first and then duplicated to 2, so both outputs share one
    // position and do not overwrite each other. O_TRUNC means the log holds only the latest
    // program's output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Gives the program 100 polls of 50 ms, so 5 s, to end by itself, then kills it. The pid must be
// positive: -1 would make waitpid accept any child and kill address every process it may signal.
void finish(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Three runs by default; a text that is not a number reads as 0 and is raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ovela::test::HttpsServer server;
    Reports reports;
    // All routes are registered before the server starts, so no page can ask for one that is not
    // there yet.
    server.server().Get(PANEL_PATH, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page(true), "text/html; charset=utf-8");
    });
    server.server().Get("/bare", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page(false), "text/html; charset=utf-8");
    });
    server.server().Get("/report", [&](const httplib::Request& req, httplib::Response& res) {
        // Parsing without exceptions turns malformed text into a discarded value. It has no "ms"
        // entry, so the main loop reports that run as failed.
        reports.add(Json::parse(req.get_param_value("r"), nullptr, false));
        res.set_content("", "text/plain");
    });
    server.start();

    std::string templ = (fs::temp_directory_path() / "ovela-handover-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    // All the directories the programs get through their environment lie below this one, which
    // keeps them apart from the user's own settings and caches and lets one call remove everything
    // at the end.
    const fs::path home = templ;
    for (const char* sub : {"bin", "tmp", "config", "cache", "data", "runtime"})
        fs::create_directories(home / sub);
    // The XDG rules want the runtime directory to be accessible to its owner alone.
    fs::permissions(home / "runtime", fs::perms::owner_all);
    std::ofstream(home / "bin" / "xdg-open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(home / "bin" / "xdg-open", fs::perms::owner_all);
    const std::map<std::string, std::string> shell_env = {
        {"PATH", (home / "bin").string() + ":" + std::getenv("PATH")},
        {"HOME", home.string()},
        {"TMPDIR", (home / "tmp").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_RUNTIME_DIR", (home / "runtime").string()},
        {"OVELA_TEST_PANEL_HOST", server.host()},
        {"OVELA_TEST_CA_FILE", server.cert_path().string()},
        {"OVELA_SHARED_SIGNIN", "0"},
    };

    const double mib = static_cast<double>(PIECES) * PIECE_BYTES / (1 << 20);
    int status = 0;
    for (int run = 1; run <= runs; ++run) {
        // The two sides alternate within each run, so a slow change in the machine's load touches
        // both alike.
        for (bool shell : {true, false}) {
            std::vector<std::string> command =
                shell ? std::vector<std::string>{OVELA_SHELL_PROGRAM,
                                                 server.origin() + PANEL_PATH + "?standalone=1"}
                      : std::vector<std::string>{OVELA_BARE_PROGRAM, server.origin() + "/bare",
                                                 server.cert_path().string(), "127.0.0.1"};
            const pid_t pid = start(command, shell_env, home / "program.log");
            // A failed start yields no report straight away instead of waiting out the 180 s.
            const auto r = pid > 0 ? reports.take(180s) : std::nullopt;
            // The program has to be gone before the next one starts, or the two would compete for
            // the processor and share the log and directories.
            if (pid > 0) finish(pid);
            const char* who = shell ? "shell" : "bare ";
            // Covers a missing report, an error caught in the page and a malformed text. The
            // remaining runs still go on, but the exit status becomes 1.
            if (!r || r->contains("error") || !r->contains("ms")) {
                std::printf("run %d %s: failed %s\n", run, who,
                            r ? r->dump().c_str() : "(no report)");
                status = 1;
                continue;
            }
            const double ms = (*r)["ms"].get<double>();
            // 64 MiB in 800 ms, for example, prints as 80.0 MiB/s.
            std::printf("run %d %s: %.0f MiB in %.0f ms, %.1f MiB/s", run, who, mib, ms,
                        mib / (ms / 1000.0));
            if (shell)
                std::printf(" (install answered in %.1f ms, %d progress events)",
                            (*r)["install_ms"].get<double>(), (*r)["events"].get<int>());
            std::printf("\n");
            std::fflush(stdout);
            std::error_code ec;
            // Clears the update folder below the programs' TMPDIR between runs; the error code
            // keeps a failed removal from ending the benchmark.
            fs::remove_all(home / "tmp" / "ovela-update", ec);
        }
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}

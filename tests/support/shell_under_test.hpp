#pragma once
// The shell's test variant as a black box: a loopback HTTPS server stands in for the platform,
// its pages report what they see back to it (GET /report?what=..&href=..&value=..), and the
// program runs in a private home with its own process group, so that every process it starts
// ends with the test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/https_server.hpp"
#include "tests/support/spawn_arguments.hpp"
#include "tests/support/temp_dir.hpp"

namespace ovela::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PageReport {
    std::string what;
    std::string href;
    std::string value;
    std::chrono::steady_clock::time_point at{};  // when the server received it
};

// What the server saw: the reports the pages sent and the pages it served, in order of arrival.
class ReportLog {
  public:
    void add(PageReport report) {
        report.at = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
        cv_.notify_all();
    }
    // The last report named what, once there is one within max.
    std::optional<PageReport> wait_for(const std::string& what, std::chrono::milliseconds max) {
        return wait_for_any({what}, max);
    }
    // The last report named any of whats, once there is one within max: a page that reports
    // its failure under a name of its own ends the wait for the step it could not reach.
    std::optional<PageReport> wait_for_any(const std::vector<std::string>& whats,
                                           std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        std::optional<PageReport> found;
        cv_.wait_for(lock, max, [&] {
            for (const auto& r : reports_)
                for (const auto& what : whats)
                    if (r.what == what) found = r;
            return found.has_value();
        });
        return found;
    }
    std::vector<PageReport> all(const std::string& what) {
        std::lock_guard lock(mutex_);
        std::vector<PageReport> out;
        for (const auto& r : reports_)
            if (r.what == what) out.push_back(r);
        return out;
    }
    // Every report, one a line, for a failure message.
    std::string text() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& r : reports_) out += r.what + " = " + r.value + " (" + r.href + ")\n";
        return out;
    }

    // query is each parameter as "key=value;", in key order.
    void add_served(const std::string& path, std::string query) {
        std::lock_guard lock(mutex_);
        served_.push_back({path, std::move(query), std::chrono::steady_clock::now()});
        cv_.notify_all();
    }
    int count_served(const std::string& path) {
        std::lock_guard lock(mutex_);
        return served_count(path);
    }
    std::vector<std::string> queries(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& served : served_)
            if (served.path == path) out.push_back(served.query);
        return out;
    }
    // When the server began to serve path, each time, in order.
    std::vector<std::chrono::steady_clock::time_point> served_at(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::steady_clock::time_point> out;
        for (const auto& served : served_)
            if (served.path == path) out.push_back(served.at);
        return out;
    }
    bool wait_served(const std::string& path, int n, std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, max, [&] { return served_count(path) >= n; });
    }

  private:
    int served_count(const std::string& path) const {
        int n = 0;
        for (const auto& served : served_) n += served.path == path ? 1 : 0;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    struct Served {
        std::string path;
        std::string query;
        std::chrono::steady_clock::time_point at;
    };

    std::vector<PageReport> reports_;
    std::vector<Served> served_;
};

// A script for a page: report(what, value) sends one report. A value other than text or an
// error goes as JSON, so that a page can report what it found in one piece.
inline const char* REPORT_FUNCTION =
    "function report(w, v){const t=v===undefined?'':typeof v==='string'||v instanceof Error?"
    "String(v):JSON.stringify(v);return fetch('/report?what='+encodeURIComponent(w)+'&href='+"
    "encodeURIComponent(location.href)+'&value='+encodeURIComponent(t));}\n";

inline std::string report_page(const std::string& script, const std::string& body = "") {
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><script>") +
           REPORT_FUNCTION + script + "</script></head><body>" + body + "</body></html>";
}

class TempHome {
  public:
    TempHome() {
        for (const char* sub : {"bin", "config", "cache", "data", "runtime", "signin", "tmp"})
            fs::create_directories(path() / sub);
        fs::permissions(path() / "runtime", fs::perms::owner_all);
        fs::permissions(path() / "signin", fs::perms::owner_all);
    }
    const fs::path& path() const { return dir_.path(); }
    fs::path bin() const { return path() / "bin"; }

    // An executable shell script on the home's PATH entry.
    void add_program(const std::string& name, const std::string& body) const {
        const fs::path file = bin() / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }

  private:
    TempDir dir_{"ovela-e2e"};
};

class ShellProcess {
  public:
    // env adds to or replaces the test's environment; UNSET_VARIABLE removes a variable.
    ShellProcess(const std::string& program, const std::vector<std::string>& args,
                 const TempHome& home, const HttpsServer& server,
                 const std::map<std::string, std::string>& env_changes = {}) {
        const char* path = std::getenv("PATH");
        std::map<std::string, std::string> env{
            {"PATH", home.bin().string() + ":" + (path ? path : "")},
            // The home is the program's HOME and holds its XDG folders, so that nothing of the
            // user who runs the tests is read or written; the D-Bus session of the test stays
            // (the shared sign-in is off unless a test turns it on in a private keyring).
            {"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home.path() / "config").string()},
            {"XDG_CACHE_HOME", (home.path() / "cache").string()},
            {"XDG_DATA_HOME", (home.path() / "data").string()},
            {"TMPDIR", (home.path() / "tmp").string()},
            {"OVELA_SIGNIN_DIR", (home.path() / "signin").string()},
            {"OVELA_TEST_PANEL_HOST", server.host()},
            {"OVELA_TEST_CA_FILE", server.cert_path().string()},
            {"OVELA_SHARED_SIGNIN", "0"},
            {"NO_AT_BRIDGE", "1"},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", UNSET_VARIABLE},
            {"LC_MESSAGES", UNSET_VARIABLE},
        };
        for (const auto& [k, v] : env_changes) env[k] = v;
        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        const SpawnArguments spawn(std::move(argv_text), env);

        log_ = home.path() / ("shell-" + std::to_string(counter()++) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc =
            posix_spawn(&pid_, program.c_str(), &actions, &attributes, spawn.argv(), spawn.envp());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;
    ~ShellProcess() {
        if (!status_) {
            kill(-pid_, SIGTERM);
            wait_exit(3s);
        }
        kill(-pid_, SIGKILL);  // anything the shell started
        if (!status_) waitpid(pid_, nullptr, 0);
    }

    // The exit status (or 128 + signal), or nothing when it still runs after max.
    std::optional<int> wait_exit(std::chrono::milliseconds max) {
        const auto deadline = std::chrono::steady_clock::now() + max;
        while (!status_) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

    std::string output() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    pid_t pid() const { return pid_; }

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    pid_t pid_ = -1;
    fs::path log_;
    std::optional<int> status_;
};

// Serves a fixed page at path.
inline void serve_page(HttpsServer& server, const std::string& path, std::string html) {
    server.server().Get(path,
                        [html = std::move(html)](const httplib::Request&, httplib::Response& res) {
                            res.set_content(html, "text/html; charset=utf-8");
                        });
}
// The same, noting in log each time the page is served and with which query.
inline void serve_page(HttpsServer& server, const std::string& path, std::string html,
                       ReportLog& log) {
    server.server().Get(path, [&log, path, html = std::move(html)](const httplib::Request& req,
                                                                   httplib::Response& res) {
        std::string query;
        for (const auto& [k, v] : req.params) query += k + "=" + v + ";";
        log.add_served(path, std::move(query));
        res.set_content(html, "text/html; charset=utf-8");
    });
}
// Collects the pages' /report calls into log.
inline void collect_reports(HttpsServer& server, ReportLog& log) {
    server.server().Get("/report", [&log](const httplib::Request& req, httplib::Response& res) {
        log.add({req.get_param_value("what"), req.get_param_value("href"),
                 req.get_param_value("value")});
        res.set_content("", "text/plain");
    });
}

// What a command line of the test's own prints on its standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr)
        out += buffer.data();
    return out;
}

struct ManagedWindow {
    std::string id;     // as xprop writes it: "0x..."
    std::string title;  // its UTF-8 title, "" when it has none
};

// The windows the window manager of the test's display manages, in its order.
inline std::vector<ManagedWindow> managed_windows() {
    std::vector<ManagedWindow> out;
    const std::string clients = command_output("xprop -root _NET_CLIENT_LIST");
    std::size_t at = 0;
    while ((at = clients.find("0x", at)) != std::string::npos) {
        ManagedWindow window;
        window.id = clients.substr(at, clients.find_first_of(", \n", at) - at);
        at += window.id.size();
        const std::string name = command_output("xprop -id " + window.id + " _NET_WM_NAME");
        const auto open = name.find("= \"");
        const auto close = name.rfind('"');
        if (open != std::string::npos && close > open + 2)
            window.title = name.substr(open + 3, close - open - 3);
        out.push_back(std::move(window));
    }
    return out;
}

}  // namespace ovela::test

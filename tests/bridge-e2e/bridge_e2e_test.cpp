// The bridge script and the offline page in the real shell: the test variant of the program in
// a real WebKitGTK window, its panel host a loopback HTTPS server whose pages report what they
// see back to the server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const PANEL_PATH = "/app/lexmora";

struct Report {
    std::string what;
    std::string href;
};

// What the server saw: the paths it served and the reports the pages sent.
class Log {
  public:
    void served(const std::string& path, const std::string& query) {
        std::lock_guard lock(mutex_);
        served_.push_back(path);
        queries_[path].push_back(query);
        cv_.notify_all();
    }
    void report(Report r) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(r));
        cv_.notify_all();
    }
    int count_served(const std::string& path) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& p : served_) n += p == path ? 1 : 0;
        return n;
    }
    std::vector<std::string> queries(const std::string& path) {
        std::lock_guard lock(mutex_);
        return queries_[path];
    }
    std::vector<Report> reports(const std::string& what) {
        std::lock_guard lock(mutex_);
        std::vector<Report> out;
        for (const auto& r : reports_)
            if (r.what == what) out.push_back(r);
        return out;
    }
    bool wait_report(const std::string& what, std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, max, [&] {
            for (const auto& r : reports_)
                if (r.what == what) return true;
            return false;
        });
    }
    bool wait_served(const std::string& path, int n, std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, max, [&] {
            int seen = 0;
            for (const auto& p : served_) seen += p == path ? 1 : 0;
            return seen >= n;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> served_;
    std::map<std::string, std::vector<std::string>> queries_;
    std::vector<Report> reports_;
};

// A page that reports `what` (and its own address) once it has run for delay_ms, then runs
// extra_script.
std::string page(const std::string& what, int delay_ms, const std::string& extra_script = "",
                 const std::string& body = "") {
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body +
           "<script>function report(w){fetch('/report?what='+encodeURIComponent(w)+'&href='+"
           "encodeURIComponent(location.href));}\nsetTimeout(function(){report('" +
           what + "');}, " + std::to_string(delay_ms) + ");\n" + extra_script +
           "</script></body></html>";
}

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "ovela-bridge-e2e-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void write_script(const fs::path& file, const std::string& text) {
    std::ofstream(file) << "#!/bin/sh\n" << text << "\n";
    fs::permissions(file, fs::perms::owner_all);
}

// The shell under test, stopped when the test ends.
class Shell {
  public:
    Shell(const fs::path& home, const ovela::test::HttpsServer& server,
          const std::string& start_address, bool speech_program) {
        const fs::path bin = home / "bin";
        fs::create_directories(bin);
        // Stand-ins decide whether the speech program is found; nothing is ever spoken.
        write_script(bin / "which",
                     speech_program ? "[ \"$1\" = spd-say ] && exit 0\nexit 1" : "exit 1");
        write_script(bin / "spd-say", "exit 0");
        for (const char* sub : {"config", "cache", "data", "runtime"})
            fs::create_directories(home / sub);
        fs::permissions(home / "runtime", fs::perms::owner_all);

        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        env["PATH"] = bin.string() + ":" + env["PATH"];
        env["HOME"] = home.string();
        env["XDG_CONFIG_HOME"] = (home / "config").string();
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        env["XDG_DATA_HOME"] = (home / "data").string();
        env["XDG_RUNTIME_DIR"] = (home / "runtime").string();
        env["OVELA_TEST_PANEL_HOST"] = server.host();
        env["OVELA_TEST_CA_FILE"] = server.cert_path().string();
        env["OVELA_SHARED_SIGNIN"] = "0";
        env["LANG"] = "C.UTF-8";
        env.erase("LC_ALL");
        env.erase("DBUS_SESSION_BUS_ADDRESS");
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);

        std::string exe = OVELA_SHELL_EXECUTABLE;
        std::string arg = start_address;
        std::vector<char*> argv = {exe.data(), arg.data(), nullptr};
        log_ = home / "shell.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the shell");
    }
    ~Shell() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 60; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::string output() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    pid_t pid_ = -1;
    fs::path log_;
};

class BridgeE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.server().Get(
            "/report", [this](const httplib::Request& req, httplib::Response& res) {
                log_.report({req.get_param_value("what"), req.get_param_value("href")});
                res.set_content("", "text/plain");
            });
    }
    void serve(const std::string& path, std::string html) {
        server_.server().Get(path, [this, path, html = std::move(html)](const httplib::Request& req,
                                                                        httplib::Response& res) {
            std::string query;
            for (const auto& [k, v] : req.params) query += k + "=" + v + ";";
            log_.served(path, query);
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    std::string start_address() const {
        return server_.origin() + PANEL_PATH + "?standalone=1&sv=1.1.0.13";
    }
    void TearDown() override {
        if (HasFailure() && shell_) std::cerr << "shell output:\n" << shell_->output() << "\n";
    }
    void run_shell(bool speech_program = false) {
        shell_ = std::make_unique<Shell>(home_.path(), server_, start_address(), speech_program);
    }

    TempDir home_;
    ovela::test::HttpsServer server_;
    Log log_;
    std::unique_ptr<Shell> shell_;
};

TEST_F(BridgeE2E, LauncherEntryIsSentBackToTheStartAtMostThreeTimes) {
    // The start page always leaves for the launcher entry; the guard brings the window back
    // three times within 15 s and then lets it stay.
    serve(PANEL_PATH, page("start", 0, "setTimeout(function(){location.href='/';}, 100);"));
    serve("/", page("root-stayed", 1500));
    server_.start();
    run_shell();
    ASSERT_TRUE(log_.wait_report("root-stayed", 30s));
    EXPECT_EQ(log_.count_served(PANEL_PATH), 4);
    EXPECT_EQ(log_.count_served("/"), 4);
    const auto stayed = log_.reports("root-stayed");
    ASSERT_EQ(stayed.size(), 1u);
    EXPECT_EQ(stayed[0].href, server_.origin() + "/");
    // Every return loaded the start address itself, query and all.
    for (const auto& q : log_.queries(PANEL_PATH)) EXPECT_EQ(q, "standalone=1;sv=1.1.0.13;");
}

TEST_F(BridgeE2E, PageBelowTheOwnPanelPathStays) {
    serve(PANEL_PATH, page("start", 0,
                           "setTimeout(function(){location.href='" + std::string(PANEL_PATH) +
                               "/play/1';}, 100);"));
    serve(std::string(PANEL_PATH) + "/play/1", page("play-stayed", 1500));
    server_.start();
    run_shell();
    ASSERT_TRUE(log_.wait_report("play-stayed", 30s));
    EXPECT_EQ(log_.reports("play-stayed")[0].href, server_.origin() + PANEL_PATH + "/play/1");
    EXPECT_EQ(log_.count_served(PANEL_PATH), 1);
}

// A child frame asks for native speech the way the panel does and reports what it hears.
const char* const CHILD_SCRIPT =
    "var heard=false;\n"
    "window.addEventListener('message',function(e){if(e.data&&e.data.type==='ovela.tts.pong'&&"
    "!heard){heard=true;report('pong');}});\n"
    "parent.postMessage({type:'ovela.tts.ping'},'*');\n"
    "setTimeout(function(){if(!heard)report('no-pong');},3000);\n";

TEST_F(BridgeE2E, ChildFrameGetsAPongWhenTheSpeechProgramIsThere) {
    serve(PANEL_PATH, page("start", 0, "", "<iframe src=\"/child\"></iframe>"));
    serve("/child", page("child", 0, CHILD_SCRIPT));
    server_.start();
    run_shell(true);
    ASSERT_TRUE(log_.wait_report("child", 30s));
    EXPECT_TRUE(log_.wait_report("pong", 5s));
    EXPECT_TRUE(log_.reports("no-pong").empty());
}

TEST_F(BridgeE2E, ChildFrameGetsNoPongWithoutTheSpeechProgram) {
    serve(PANEL_PATH, page("start", 0, "", "<iframe src=\"/child\"></iframe>"));
    serve("/child", page("child", 0, CHILD_SCRIPT));
    server_.start();
    run_shell(false);
    ASSERT_TRUE(log_.wait_report("child", 30s));
    EXPECT_TRUE(log_.wait_report("no-pong", 5s));
    EXPECT_TRUE(log_.reports("pong").empty());
}

// A port on loopback that nothing listens on: bound for a moment, then closed again.
int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(addr.sin_port);
}

// The start page leaves for an address that cannot be reached; the offline page that takes
// its place must retry the start address exactly, "&" included, about 10 s later.
TEST_F(BridgeE2E, OfflinePageRetriesTheStartAddressExactly) {
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    serve(PANEL_PATH, page("start", 0,
                           "if(!sessionStorage.getItem('left')){sessionStorage.setItem('left','1');"
                           "setTimeout(function(){location.href='" +
                               unreachable + "';},100);}"));
    server_.start();
    run_shell();
    ASSERT_TRUE(log_.wait_served(PANEL_PATH, 1, 30s));
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(log_.wait_served(PANEL_PATH, 2, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - left, 8s);
    const auto queries = log_.queries(PANEL_PATH);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1], "standalone=1;sv=1.1.0.13;");
}

}  // namespace

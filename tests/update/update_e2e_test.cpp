// The installer update in the real shell: the test variant of the program in a real WebKitGTK
// window, its panel host a loopback HTTPS server. The panel page hands an installer over,
// listens for the progress events and has the installer started; the shell then ends itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

const char* const PANEL_PATH = "/app/lexmora";

// The panel page: every step it takes is posted back to the server as one JSON report.
const char* const PANEL_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
function report(r) { return fetch('/report?r=' + encodeURIComponent(JSON.stringify(r))); }
(async function () {
  const api = window.__OVELA_SHELL__;
  const events = [];
  try {
    await api.listen('ovela://update-progress', function (e) { events.push(JSON.stringify(e.payload)); });
    const path = await api.invoke('ovela_update_begin', {filename: 'Tool Setup.deb', total: 6});
    const first = await api.invoke('ovela_update_chunk', {data: 'QUJD'});
    const second = await api.invoke('ovela_update_chunk', {data: 'RE VG'});
    const bad = await api.invoke('ovela_update_chunk', {data: 'QU-JD'}).then(
        function (v) { return 'answered ' + v; }, function (e) { return String(e); });
    for (let i = 0; i < 50 && events.length < 2; ++i) await new Promise(function (r) { setTimeout(r, 50); });
    await report({step: 'chunks', path: path, first: first, second: second, bad: bad, events: events});
    const installed = await api.invoke('ovela_update_install', {});
    await report({step: 'installed', installed: installed});
  } catch (e) {
    await report({step: 'error', error: String(e)});
  }
})();
</script></body></html>)";

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "ovela-update-e2e-XXXXXX").string();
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

class Reports {
  public:
    void add(Json report) {
        std::lock_guard lock(mutex_);
        reports_.push_back({std::move(report), Clock::now()});
        cv_.notify_all();
    }
    std::optional<std::pair<Json, Clock::time_point>> wait(const std::string& step,
                                                           std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        std::optional<std::pair<Json, Clock::time_point>> found;
        cv_.wait_for(lock, max, [&] {
            for (const auto& r : reports_)
                if (r.first.value("step", "") == step || r.first.value("step", "") == "error")
                    found = r;
            return found.has_value();
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<Json, Clock::time_point>> reports_;
};

// The shell under test; killed when the test ends if it has not ended by itself.
class Shell {
  public:
    Shell(const fs::path& home, const ovela::test::HttpsServer& server) {
        const fs::path bin = home / "bin";
        fs::create_directories(bin);
        record_ = home / "opened";
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record_.string() << ".part'\nmv '"
            << record_.string() << ".part' '" << record_.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        for (const char* sub : {"config", "cache", "data", "runtime", "tmp"})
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
        env["TMPDIR"] = (home / "tmp").string();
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
        std::string arg = server.origin() + PANEL_PATH + "?standalone=1&sv=1.1.0.13";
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
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // The raw wait status once the shell has ended within max.
    std::optional<int> wait_exit(std::chrono::milliseconds max) {
        for (const auto until = Clock::now() + max; Clock::now() < until;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
    std::string opened() const {
        std::ifstream in(record_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string output() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    pid_t pid_ = -1;
    fs::path log_, record_;
};

TEST(UpdateE2E, PageHandsOverAnInstallerAndTheShellEndsWithStatusZero) {
    TempDir home;
    ovela::test::HttpsServer server;
    Reports reports;
    server.server().Get(PANEL_PATH, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(PANEL_PAGE, "text/html; charset=utf-8");
    });
    server.server().Get("/report", [&](const httplib::Request& req, httplib::Response& res) {
        reports.add(Json::parse(req.get_param_value("r"), nullptr, false));
        res.set_content("", "text/plain");
    });
    std::mutex seen_mutex;
    std::string seen;  // every request, for a failure's message
    server.server().set_logger([&](const httplib::Request& req, const httplib::Response& res) {
        std::lock_guard lock(seen_mutex);
        seen += req.method + " " + req.path + " " + req.get_param_value("r") + " " +
                std::to_string(res.status) + "\n";
    });
    server.start();
    Shell shell(home.path(), server);

    const fs::path installer = home.path() / "tmp" / "ovela-update" / "ToolSetup.deb";
    const auto chunks = reports.wait("chunks", 45s);
    ASSERT_TRUE(chunks.has_value()) << shell.output() << [&] {
        std::lock_guard lock(seen_mutex);
        return seen;
    }();
    const Json& c = chunks->first;
    ASSERT_EQ(c["step"], "chunks") << c.dump();
    EXPECT_EQ(c["path"], installer.string());
    EXPECT_EQ(c["first"], 3);
    EXPECT_EQ(c["second"], 6);
    EXPECT_EQ(c["bad"], "bad base64");
    EXPECT_EQ(c["events"], Json::parse(R"([
        "{\"received\":3,\"total\":6,\"percent\":50}",
        "{\"received\":6,\"total\":6,\"percent\":100}"])"));

    const auto installed = reports.wait("installed", 30s);
    ASSERT_TRUE(installed.has_value()) << shell.output();
    ASSERT_EQ(installed->first["step"], "installed") << installed->first.dump();
    EXPECT_EQ(installed->first["installed"], installer.string());

    const auto status = shell.wait_exit(10s);
    const auto ended = Clock::now();
    ASSERT_TRUE(status.has_value()) << "the shell did not end\n" << shell.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The pause runs from the launch, just before the answer that the page reported.
    EXPECT_GE(ended - installed->second, 500ms);
    EXPECT_LE(ended - installed->second, 2500ms);

    EXPECT_EQ(shell.opened(), installer.string());
    std::ifstream in(installer, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCDEF");
}

}  // namespace

// End-to-end tests of the GTK layer: the probe program runs a real WebKitGTK window on the
// test's own Xvfb display (with openbox), pages come from a real HTTPS server on loopback that
// the probe trusts as its panel host, and the built-in pages from the probe's asset folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/e2e/child.hpp"
#include "tests/support/https_server.hpp"

namespace {

using ovela::test::e2e::Child;
using ovela::test::e2e::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reports from a page go through the page API like any call.
const std::string REPORT =
    "<script>function report(x){return window.__OVELA_SHELL__.invoke('report',x);}</script>";

int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

class GtkShell : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "ovela-gtk-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        fs::create_directories(dir_ / "assets");
        server_.server().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            server_.wait_for_stop(10s);
            res.set_content("late", "text/plain");
        });
        server_.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(pages_mutex_);
            auto it = pages_.find(req.path);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "text/html; charset=utf-8");
        });
        server_.start();
    }

    void TearDown() override {
        probe_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void page(const std::string& path, const std::string& html) {
        std::lock_guard lock(pages_mutex_);
        pages_[path] = html;
    }
    void asset(const std::string& name, const std::string& html) {
        std::ofstream(dir_ / "assets" / name) << html;
    }
    std::string url(const std::string& path) const { return server_.origin() + path; }

    void start_probe(std::map<std::string, std::string> env = {}) {
        std::map<std::string, std::string> base{
            {"OVELA_TEST_PANEL_HOST", server_.host()},
            {"OVELA_TEST_CA_FILE", server_.cert_path().string()},
            {"PROBE_ASSETS", (dir_ / "assets").string()},
            {"HOME", dir_.string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        };
        for (auto& [k, v] : env) base[k] = v;
        std::vector<std::string> argv{PROBE_PATH};
        // PROBE_GDB=1 runs the probe under gdb, whose backtrace then shows among the unread lines.
        if (const char* gdb = std::getenv("PROBE_GDB"); gdb && std::string(gdb) == "1")
            argv = {"/usr/bin/gdb", "-q", "-batch", "-ex",     "run",
                    "-ex",          "bt", "--args", PROBE_PATH};
        probe_ = std::make_unique<Child>(argv, base);
    }

    void start_ready(std::map<std::string, std::string> env = {}) {
        start_probe(std::move(env));
        auto setup = probe_->wait_for_key("setup");
        ASSERT_TRUE(setup) << "probe did not start";
    }

    // Sends an operation and waits for its result line.
    Json op(Json operation, std::chrono::milliseconds timeout = 20s) {
        const int id = ++next_id_;
        operation["id"] = id;
        probe_->send(operation);
        auto result = probe_->wait_for(
            [id](const Json& j) { return j.is_object() && j.contains("id") && j["id"] == id; },
            timeout);
        if (!result) return Json{{"ok", false}, {"error", "no answer to " + operation.dump()}};
        return *result;
    }

    std::optional<Json> report(std::chrono::milliseconds timeout = 20s) {
        return probe_->wait_for_key("report", timeout);
    }
    std::optional<Json> navigation(std::chrono::milliseconds timeout = 20s) {
        return probe_->wait_for_key("navigation", timeout);
    }

    Json info(const std::string& label = "main") {
        auto answer = op({{"op", "info"}, {"label", label}});
        return answer.value("value", Json::object());
    }

    // Polls the window until check holds (window managers answer asynchronously).
    bool eventually(const std::function<bool(const Json&)>& check, Json* last = nullptr,
                    std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Json current;
        while (std::chrono::steady_clock::now() < deadline) {
            current = info();
            if (check(current)) return true;
            std::this_thread::sleep_for(50ms);
        }
        if (last) *last = current;
        return false;
    }

    fs::path dir_;
    ovela::test::HttpsServer server_;
    std::mutex pages_mutex_;
    std::map<std::string, std::string> pages_;
    std::unique_ptr<Child> probe_;
    int next_id_ = 0;
};

TEST_F(GtkShell, InitScriptsRunInOrderBeforeThePageWithThePageApiInPlace) {
    page("/order.html", REPORT + R"(<script>
      var d = Object.getOwnPropertyDescriptor(window, '__OVELA_SHELL__');
      var replaced = false;
      try { window.__OVELA_SHELL__ = null; } catch (e) {}
      report({order: (window.__order || []).concat(['page']),
              api: typeof window.__OVELA_SHELL__.invoke,
              listen: typeof window.__OVELA_SHELL__.listen,
              enumerable: d.enumerable, writable: d.writable, configurable: d.configurable,
              survived_assignment: window.__OVELA_SHELL__ !== null,
              native_handler_in_page: !!(window.webkit && window.webkit.messageHandlers &&
                                          window.webkit.messageHandlers.ovelaShell)});
    </script>)");
    start_ready();
    auto built = op({{"op", "build"},
                     {"url", url("/order.html")},
                     {"init_scripts",
                      {"window.__order = ['first:' + typeof window.__OVELA_SHELL__];",
                       "window.__order.push('second');"}}});
    ASSERT_TRUE(built["ok"].get<bool>()) << built.dump();
    auto r = report();
    ASSERT_TRUE(r) << probe_->unread();
    const Json& got = (*r)["report"];
    EXPECT_EQ(got["order"], Json({"first:object", "second", "page"}));
    EXPECT_EQ(got["api"], "function");
    EXPECT_EQ(got["listen"], "function");
    EXPECT_EQ(got["enumerable"], false);
    EXPECT_EQ(got["writable"], false);
    EXPECT_EQ(got["configurable"], false);
    EXPECT_EQ(got["survived_assignment"], true);
    EXPECT_EQ(got["native_handler_in_page"], false);
    EXPECT_EQ((*r)["caller"]["label"], "main");
    EXPECT_EQ((*r)["caller"]["page_address"], url("/order.html"));
    EXPECT_EQ((*r)["caller"]["local_page"], false);
    EXPECT_EQ((*r)["caller"]["has_window"], true);
    EXPECT_TRUE(probe_->wait_for_key("first_load"))
        << probe_->unread() << " exit " << probe_->wait_exit(1s).value_or(999);
}

}  // namespace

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
            {"NO_AT_BRIDGE", "1"},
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

    // Evaluates script in the page of label until it gives want (or the time is up); the last
    // value.
    Json eval_until(const std::string& label, const std::string& script, const Json& want,
                    std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Json value;
        while (std::chrono::steady_clock::now() < deadline) {
            value =
                op({{"op", "eval"}, {"label", label}, {"script", script}}).value("value", Json());
            if (value == want) break;
            std::this_thread::sleep_for(50ms);
        }
        return value;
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

// A page that runs the calls of a table and reports each outcome.
TEST_F(GtkShell, CommandsAnswerThroughThePageApi) {
    page("/calls.html", REPORT + R"(<script>
      var api = window.__OVELA_SHELL__;
      function outcome(p) {
        return p.then(function (v) { return {ok: true, value: v}; },
                      function (e) { return {ok: false, error: e}; });
      }
      var started = Date.now(), order = [];
      var slow = outcome(api.invoke('slow_async', {ms: 400})).then(function (r) { order.push('slow'); return r; });
      var fast = outcome(api.invoke('echo', {n: 1})).then(function (r) { order.push('echo'); return r; });
      Promise.all([
        outcome(api.invoke('echo', {text: 'héllo \u2028 "q"', list: [1, null, true], nested: {a: {}}})),
        outcome(api.invoke('echo')),
        outcome(api.invoke('fail', {text: 'it failed'})),
        outcome(api.invoke('vesk_devtools', {})),
        outcome(api.invoke('no_such_command', {})),
        outcome(api.invoke('echo', [1, 2])),
        outcome(api.invoke('slow_async', {})),
        slow, fast
      ]).then(function (all) { report({all: all, order: order}); });
    </script>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", url("/calls.html")}})["ok"].get<bool>());
    auto r = report();
    ASSERT_TRUE(r) << probe_->unread();
    const Json& all = (*r)["report"]["all"];
    ASSERT_EQ(all.size(), 9u) << r->dump();
    EXPECT_EQ(all[0], Json({{"ok", true},
                            {"value",
                             {{"text", "héllo \u2028 \"q\""},
                              {"list", {1, nullptr, true}},
                              {"nested", {{"a", Json::object()}}}}}}));
    EXPECT_EQ(all[1], Json({{"ok", true}, {"value", Json::object()}}));
    EXPECT_EQ(all[2], Json({{"ok", false}, {"error", "it failed"}}));
    EXPECT_EQ(all[3], Json({{"ok", false}, {"error", "Command vesk_devtools not found"}}));
    EXPECT_EQ(all[4],
              Json({{"ok", false}, {"error", "Command no_such_command not allowed by ACL"}}));
    EXPECT_EQ(all[5]["ok"], false);
    EXPECT_EQ(all[6], Json({{"ok", false},
                            {"error",
                             "invalid args `ms` for command `slow_async`: command slow_async "
                             "missing required key ms"}}));
    EXPECT_EQ(all[7], Json({{"ok", true}, {"value", {{"slept", 400}, {"ok", true}}}}));
    EXPECT_EQ(all[8], Json({{"ok", true}, {"value", {{"n", 1}}}}));
    // The slow task did not hold up the loop: the later quick call was answered first.
    EXPECT_EQ((*r)["report"]["order"], Json({"echo", "slow"}));
}

TEST_F(GtkShell, TheGateAppliesToTheWindowLabelAndThePage) {
    page("/gate.html", REPORT + R"(<script>
      window.__OVELA_SHELL__.invoke('echo', {x: 1}).then(
        function (v) { report({label: 'x', ok: true}); },
        function (e) { document.title = 'refused:' + e; });
    </script>)");
    asset("local.html", REPORT + "<script>report({from: 'local'});</script>");
    start_ready();
    // A window whose label the capability does not name can call nothing, not even report.
    ASSERT_TRUE(op({{"op", "build"}, {"label", "ovela-game"}, {"url", url("/gate.html")}})["ok"]
                    .get<bool>());
    EXPECT_EQ(eval_until("ovela-game", "document.title", "refused:Command echo not allowed by ACL"),
              "refused:Command echo not allowed by ACL");
    // A built-in page counts as a local page.
    ASSERT_TRUE(
        op({{"op", "build"}, {"label", "private-1"}, {"local", "local.html"}})["ok"].get<bool>());
    auto r = report();
    ASSERT_TRUE(r) << probe_->unread();
    EXPECT_EQ((*r)["caller"]["label"], "private-1");
    EXPECT_EQ((*r)["caller"]["page_address"], "ovela-app://localhost/local.html");
    EXPECT_EQ((*r)["caller"]["local_page"], true);
}

// The top page is a built-in page; its cross-origin child frame is a page of the panel host,
// an origin the gate admits. Nothing the frame does may reach the native handler or pass as
// the top page's call.
TEST_F(GtkShell, ACrossOriginFrameReachesNeitherThePageApiNorTheHandler) {
    page("/frame.html", R"(<script>
      var seen = {
        api: typeof window.__OVELA_SHELL__,
        handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ovelaShell),
        parent_api: 'unreachable', parent_document: 'unreachable'
      };
      try { seen.parent_api = typeof window.parent.__OVELA_SHELL__; } catch (e) {}
      try { seen.parent_document = typeof window.parent.document; } catch (e) {}
      // A call forged in the frame's own document, in the form the layer's own channel uses.
      document.dispatchEvent(new CustomEvent('ovela-shell:call', {detail: JSON.stringify(
        {id: 1, name: 'report', args: {forged: 'frame-event'}})}));
      try {
        window.parent.document.dispatchEvent(new CustomEvent('ovela-shell:call', {detail: JSON.stringify(
          {id: 2, name: 'report', args: {forged: 'parent-event'}})}));
      } catch (e) {}
      try {
        window.webkit.messageHandlers.ovelaShell.postMessage(JSON.stringify(
          {id: 3, name: 'report', args: {forged: 'handler'}}));
      } catch (e) {}
      window.parent.postMessage({frame: seen}, '*');
    </script>)");
    asset("top.html", REPORT + R"(<script>
      window.addEventListener('message', function (e) {
        // Give anything forged time to arrive before the top page reports.
        setTimeout(function () { report({frame: e.data.frame, origin: e.origin}); }, 700);
      });
      document.addEventListener('DOMContentLoaded', function () {
        var f = document.createElement('iframe');
        f.src = window.__frame_url;
        document.body.appendChild(f);
      });
    </script><body></body>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"},
                    {"local", "top.html"},
                    {"init_scripts",
                     {"window.__frame_url = " + Json(url("/frame.html")).dump() + ";"}}})["ok"]
                    .get<bool>());
    auto r = report(30s);
    ASSERT_TRUE(r) << probe_->unread();
    // The first report to arrive is the top page's own: no forged call came before it.
    ASSERT_TRUE((*r)["report"].contains("frame")) << r->dump();
    const Json& frame = (*r)["report"]["frame"];
    EXPECT_EQ(frame["api"], "undefined");
    EXPECT_EQ(frame["handler"], false);
    EXPECT_EQ(frame["parent_api"], "unreachable");
    EXPECT_EQ(frame["parent_document"], "unreachable");
    EXPECT_EQ((*r)["report"]["origin"], server_.origin());
    EXPECT_EQ((*r)["caller"]["local_page"], true);
    EXPECT_FALSE(report(1s)) << probe_->unread();
}

TEST_F(GtkShell, EventsReachAListeningPageUntilItUnlistens) {
    page("/events.html", REPORT + R"(<script>
      var api = window.__OVELA_SHELL__, unlisten = null, count = 0;
      api.listen('probe://ping', function (e) {
        count++;
        report({event: e.event, payload: e.payload, count: count});
        if (e.payload && e.payload.last) unlisten().then(function () { report({unlistened: true}); });
      }).then(function (u) { unlisten = u; report({listening: true}); });
    </script>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", url("/events.html")}})["ok"].get<bool>());
    auto listening = report();
    ASSERT_TRUE(listening && (*listening)["report"].contains("listening")) << probe_->unread();
    op({{"op", "emit"}, {"event", "probe://other"}, {"payload", 0}});
    op({{"op", "emit"},
        {"event", "probe://ping"},
        {"payload", {{"received", 5}, {"text", "a\"b"}}}});
    auto first = report();
    ASSERT_TRUE(first) << probe_->unread();
    EXPECT_EQ((*first)["report"], Json({{"event", "probe://ping"},
                                        {"payload", {{"received", 5}, {"text", "a\"b"}}},
                                        {"count", 1}}));
    op({{"op", "emit"}, {"event", "probe://ping"}, {"payload", {{"last", true}}}});
    auto second = report();
    ASSERT_TRUE(second) << probe_->unread();
    EXPECT_EQ((*second)["report"]["count"], 2);
    auto unlistened = report();
    ASSERT_TRUE(unlistened && (*unlistened)["report"].contains("unlistened")) << probe_->unread();
    op({{"op", "emit"}, {"event", "probe://ping"}, {"payload", 3}});
    EXPECT_FALSE(report(1s)) << "an event reached a page that stopped listening";
}

}  // namespace

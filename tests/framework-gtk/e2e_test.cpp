// End-to-end tests of the GTK layer: the probe program runs a real WebKitGTK window on the
// test's own Xvfb display (with openbox), pages come from a real HTTPS server on loopback that
// the probe trusts as its panel host, and the built-in pages from the probe's asset folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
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
            {
                std::lock_guard lock(pages_mutex_);
                ++hangs_;
            }
            hang_seen_.notify_all();
            server_.wait_for_stop(60s);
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

    // errors: a file for the probe's error output, which otherwise goes to the test's.
    void start_probe(std::map<std::string, std::string> env = {}, const fs::path& errors = {}) {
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
        else if (!errors.empty())
            argv = {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PROBE_PATH, errors.string()};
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
                    std::chrono::milliseconds timeout = 30s) {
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
                    std::chrono::milliseconds timeout = 30s) {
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

    // Whether the server has received a request for /hang within max.
    bool wait_for_hang(std::chrono::milliseconds max = 30s) {
        std::unique_lock lock(pages_mutex_);
        return hang_seen_.wait_for(lock, max, [this] { return hangs_ > 0; });
    }

    fs::path dir_;
    ovela::test::HttpsServer server_;
    std::mutex pages_mutex_;
    std::condition_variable hang_seen_;
    int hangs_ = 0;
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
        slow, fast,
        outcome(api.invoke('fail', [1, 2]))
      ]).then(function (all) { report({all: all, order: order}); });
    </script>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", url("/calls.html")}})["ok"].get<bool>());
    auto r = report();
    ASSERT_TRUE(r) << probe_->unread();
    const Json& all = (*r)["report"]["all"];
    ASSERT_EQ(all.size(), 10u) << r->dump();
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
    // Arguments that are no object hold no keys: echo answers none, fail finds no text.
    EXPECT_EQ(all[5], Json({{"ok", true}, {"value", Json::object()}}));
    EXPECT_EQ(all[6], Json({{"ok", false},
                            {"error",
                             "invalid args `ms` for command `slow_async`: command slow_async "
                             "missing required key ms"}}));
    EXPECT_EQ(all[7], Json({{"ok", true}, {"value", {{"slept", 400}, {"ok", true}}}}));
    EXPECT_EQ(all[8], Json({{"ok", true}, {"value", {{"n", 1}}}}));
    EXPECT_EQ(all[9], Json({{"ok", false},
                            {"error",
                             "invalid args `text` for command `fail`: command fail missing "
                             "required key text"}}));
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
      }).then(function (u) {
        unlisten = u;
        // Heard for the whole test: what is emitted after it cannot overtake it.
        return api.listen('probe://marker', function () { report({marker: true}); });
      }).then(function () { report({listening: true}); });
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
    op({{"op", "emit"}, {"event", "probe://marker"}, {"payload", 0}});
    // Events reach a page in the order they were emitted: the marker's report comes next.
    auto next = report();
    ASSERT_TRUE(next) << probe_->unread();
    EXPECT_EQ((*next)["report"], Json({{"marker", true}}))
        << "an event reached a page that stopped listening";
}

bool near(const Json& value, double want, double slack = 2) {
    return value.is_number() && std::abs(value.get<double>() - want) <= slack;
}

// Window state under openbox: the window manager carries out what the layer asks.
TEST_F(GtkShell, WindowOperationsChangeTheRealWindow) {
    page("/w.html", "<body style='background:#2f8f5b'><h1>window</h1></body>");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"},
                    {"url", url("/w.html")},
                    {"title", "Probe \u062a\u0648\u0645\u06cc\u0648\u0627"},
                    {"maximized", true},
                    {"width", 1280},
                    {"height", 800},
                    {"min_width", 480},
                    {"min_height", 360},
                    {"drag_drop", false}})["ok"]
                    .get<bool>());
    ASSERT_TRUE(probe_->wait_for_key("first_load"));
    Json last;
    ASSERT_TRUE(eventually([](const Json& i) { return i.value("maximized", false); }, &last))
        << last.dump();
    EXPECT_EQ(info()["title"], "Probe \u062a\u0648\u0645\u06cc\u0648\u0627");
    // Maximised on the 1920 x 1080 screen: as wide as the screen.
    EXPECT_TRUE(eventually([](const Json& i) { return near(i["outer_width"], 1920, 4); }, &last))
        << last.dump();

    fs::create_directories(OUTPUT_DIR);
    const std::string shot = std::string(OUTPUT_DIR) + "/maximized.png";
    EXPECT_EQ(std::system(("import -window root " + shot).c_str()), 0);
    EXPECT_TRUE(fs::exists(shot));

    ASSERT_TRUE(op({{"op", "unmaximize"}})["ok"].get<bool>());
    EXPECT_TRUE(eventually([](const Json& i) { return !i.value("maximized", true); }, &last))
        << last.dump();

    ASSERT_TRUE(op({{"op", "set_inner_size"}, {"width", 640}, {"height", 480}})["ok"].get<bool>());
    EXPECT_TRUE(eventually(
        [](const Json& i) {
            return near(i["inner_width"], 640, 0) && near(i["inner_height"], 480, 0);
        },
        &last))
        << last.dump();

    // Below the minimum inner size: held at the minimum.
    ASSERT_TRUE(op({{"op", "set_inner_size"}, {"width", 100}, {"height", 100}})["ok"].get<bool>());
    EXPECT_TRUE(eventually(
        [](const Json& i) {
            return near(i["inner_width"], 480, 0) && near(i["inner_height"], 360, 0);
        },
        &last))
        << last.dump();
    ASSERT_TRUE(op({{"op", "set_inner_size"}, {"width", 640}, {"height", 480}})["ok"].get<bool>());
    EXPECT_TRUE(eventually([](const Json& i) { return near(i["inner_width"], 640, 0); }, &last))
        << last.dump();

    ASSERT_TRUE(op({{"op", "center"}})["ok"].get<bool>());
    EXPECT_TRUE(eventually(
        [](const Json& i) {
            const double w = i.value("outer_width", 0.0), h = i.value("outer_height", 0.0);
            return near(i["outer_x"], (1920 - w) / 2, 3) && near(i["outer_y"], (1080 - h) / 2, 40);
        },
        &last))
        << last.dump();

    ASSERT_TRUE(op({{"op", "fullscreen"}, {"on", true}})["ok"].get<bool>());
    EXPECT_TRUE(eventually(
        [](const Json& i) {
            return i.value("fullscreen", false) && near(i["inner_width"], 1920, 0) &&
                   near(i["inner_height"], 1080, 0);
        },
        &last))
        << last.dump();
    ASSERT_TRUE(op({{"op", "fullscreen"}, {"on", false}})["ok"].get<bool>());
    EXPECT_TRUE(eventually([](const Json& i) { return !i.value("fullscreen", true); }, &last))
        << last.dump();

    // Without decorations the window manager draws no frame: outer and inner sizes agree.
    ASSERT_TRUE(op({{"op", "decorations"}, {"on", false}})["ok"].get<bool>());
    EXPECT_TRUE(eventually(
        [](const Json& i) {
            return !i.value("decorated", true) &&
                   near(i["outer_height"], i.value("inner_height", -1.0), 0);
        },
        &last))
        << last.dump();
    ASSERT_TRUE(op({{"op", "decorations"}, {"on", true}})["ok"].get<bool>());
    EXPECT_TRUE(eventually(
        [](const Json& i) {
            return i.value("decorated", false) &&
                   i.value("outer_height", 0.0) > i.value("inner_height", 0.0);
        },
        &last))
        << last.dump();

    ASSERT_TRUE(op({{"op", "maximize"}})["ok"].get<bool>());
    EXPECT_TRUE(eventually([](const Json& i) { return i.value("maximized", false); }, &last))
        << last.dump();

    // Sizes the window system cannot take are refused with a text, not passed on.
    for (const Json& size : {Json({0, 100}), Json({-5, 100}), Json({100, 1e9})}) {
        auto refused = op({{"op", "set_inner_size"}, {"width", size[0]}, {"height", size[1]}});
        EXPECT_EQ(refused,
                  Json({{"ok", false}, {"error", "invalid window size"}, {"id", refused["id"]}}));
    }
}

TEST_F(GtkShell, AWindowWithoutTitleTakesTheProductNameAndOneLabelIsOneWindow) {
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
    EXPECT_EQ(info()["title"], "Ovela-lexmora");
    auto again = op({{"op", "build"}, {"url", "about:blank"}});
    EXPECT_EQ(again["error"], "a window labelled `main` already exists");
}

TEST_F(GtkShell, WindowEventsReachTheListener) {
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}, {"width", 500}, {"height", 400}})["ok"]
                    .get<bool>());
    ASSERT_TRUE(op({{"op", "listen_window"}})["ok"].get<bool>());
    ASSERT_TRUE(op({{"op", "set_inner_size"}, {"width", 700}, {"height", 500}})["ok"].get<bool>());
    auto resized =
        probe_->wait_for([](const Json& j) { return j.value("window_event", "") == "resized"; });
    EXPECT_TRUE(resized) << probe_->unread();
    ASSERT_TRUE(
        op({{"op", "build"}, {"label", "other"}, {"url", "about:blank"}})["ok"].get<bool>());
    ASSERT_TRUE(op({{"op", "focus"}})["ok"].get<bool>());
    auto focused = probe_->wait_for(
        [](const Json& j) { return j.value("window_event", "") == "focus_gained"; });
    EXPECT_TRUE(focused) << probe_->unread();
}

// request_exit from a thread that is not the main one, with the status asked.
TEST_F(GtkShell, AnExitAskedFromAnotherThreadEndsTheProcessWithItsStatus) {
    for (int status : {0, 3}) {
        start_ready();
        ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
        probe_->send({{"op", "exit"}, {"status", status}});
        auto asked = probe_->wait_for_key("exit_requested");
        ASSERT_TRUE(asked);
        EXPECT_EQ((*asked)["exit_requested"], true);
        EXPECT_EQ(probe_->wait_exit(15s), status);
        // Printed before the process ended: only the reading of it is left.
        auto reported = probe_->wait_for_key("exit_status", 10s);
        ASSERT_TRUE(reported);
        EXPECT_EQ((*reported)["exit_status"], status);
    }
}

TEST_F(GtkShell, ClosingTheLastWindowEndsTheProcessWithStatusZero) {
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
    ASSERT_TRUE(
        op({{"op", "build"}, {"label", "second"}, {"url", "about:blank"}})["ok"].get<bool>());
    auto closed = op({{"op", "close"}, {"label", "second"}});
    ASSERT_TRUE(closed["ok"].get<bool>());
    EXPECT_EQ(closed["after_close"], "the window is closed");
    EXPECT_FALSE(probe_->wait_exit(500ms)) << "the process ended with a window still open";
    // A closed window answers a clear text; a window no longer known is not found.
    EXPECT_EQ(op({{"op", "info"}, {"label", "second"}})["error"], "no such window");
    // The process may end before the probe prints the answer to this one.
    probe_->send({{"op", "close"}});
    EXPECT_EQ(probe_->wait_exit(15s), 0);
}

TEST_F(GtkShell, SetupErrorIsTheApplicationsError) {
    start_probe({{"PROBE_SETUP_ERROR", "main window: no display today"}});
    EXPECT_EQ(probe_->wait_exit(15s), 70);
    EXPECT_FALSE(probe_->wait_for_key("setup", 100ms));
}

// The offline page's hook: failed loads are reported with the other platform's status numbers,
// and the page shown in place of one lives under an address that is neither the panel's nor
// a local page's, from which a retry still loads the panel.
TEST_F(GtkShell, AFailedLoadIsReportedAndTheOfflinePageCanRetry) {
    page("/back.html", REPORT + "<script>report({back: true});</script>");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
    ASSERT_TRUE(probe_->wait_for_key("first_load"));
    // The page retries when told to, not on a timer, so that it is still there to be looked at
    // however slowly this test runs.
    const std::string offline =
        "<!doctype html><title>offline</title><p id=t>offline page</p><script>var U = " +
        Json(url("/back.html")).dump() + ";function retry() { location.replace(U); }</script>";
    ASSERT_TRUE(op({{"op", "offline_hook"}, {"html", offline}})["ok"].get<bool>());

    const std::string refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/app";
    ASSERT_TRUE(op({{"op", "navigate"}, {"url", refused}})["ok"].get<bool>());
    auto failed = navigation();
    ASSERT_TRUE(failed) << probe_->unread();
    EXPECT_EQ((*failed)["navigation"],
              Json({{"label", "main"}, {"success", false}, {"status", 12}}));
    auto shown = navigation();
    ASSERT_TRUE(shown) << probe_->unread();
    EXPECT_EQ((*shown)["navigation"]["success"], true);
    EXPECT_EQ(op({{"op", "eval"}, {"script", "document.getElementById('t').textContent"}})["value"],
              "offline page");
    auto address = op({{"op", "address"}});
    EXPECT_EQ(address["value"], "about:blank") << address.dump();

    ASSERT_TRUE(op({{"op", "eval"}, {"script", "retry(); true"}})["ok"].get<bool>());
    auto back = report();
    ASSERT_TRUE(back) << probe_->unread();
    EXPECT_EQ((*back)["caller"]["page_address"], url("/back.html"));
}

TEST_F(GtkShell, LoadFailuresMapOntoTheWebErrorStatusNumbers) {
    page("/w.html", "<p>fine</p>");
    ovela::test::HttpsServer other;
    other.server().Get("/w.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>other</p>", "text/html");
    });
    other.start();
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
    ASSERT_TRUE(probe_->wait_for_key("first_load"));
    ASSERT_TRUE(op({{"op", "offline_hook"}})["ok"].get<bool>());
    struct Case {
        std::string what, address;
        std::vector<int> status;  // the engine may report one failure in more than one way
    };
    const std::vector<Case> cases{
        {"connection refused", "https://127.0.0.1:" + std::to_string(closed_port()) + "/", {12}},
        // Only the panel server's own certificate is trusted: another server on the same
        // host, with a certificate of its own, is refused. Under load WebKit at times gives up
        // the refused handshake as a dropped connection instead of a certificate error.
        {"untrusted certificate", other.origin() + "/w.html", {5, 9}},
        {"host name not resolved", "https://no-such-host.invalid/", {13}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(op({{"op", "navigate"}, {"url", c.address}})["ok"].get<bool>());
        auto done = navigation(30s);
        ASSERT_TRUE(done) << c.what << probe_->unread();
        EXPECT_EQ((*done)["navigation"]["success"], false) << c.what;
        const int status = (*done)["navigation"]["status"].get<int>();
        EXPECT_NE(std::find(c.status.begin(), c.status.end(), status), c.status.end())
            << c.what << ": " << status;
    }
    ASSERT_TRUE(op({{"op", "navigate"}, {"url", url("/w.html")}})["ok"].get<bool>());
    auto fine = navigation();
    ASSERT_TRUE(fine);
    EXPECT_EQ((*fine)["navigation"], Json({{"label", "main"}, {"success", true}, {"status", 0}}));
}

TEST_F(GtkShell, ANavigationReplacedByAnotherIsReportedAsCancelled) {
    page("/w.html", "<p>fine</p>");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
    ASSERT_TRUE(probe_->wait_for_key("first_load"));
    ASSERT_TRUE(op({{"op", "offline_hook"}, {"html", "<p>must not show</p>"}})["ok"].get<bool>());
    ASSERT_TRUE(op({{"op", "navigate"}, {"url", url("/hang")}})["ok"].get<bool>());
    // Replaced only once it is under way: the server holds its request.
    ASSERT_TRUE(wait_for_hang()) << probe_->unread();
    ASSERT_TRUE(op({{"op", "navigate"}, {"url", url("/w.html")}})["ok"].get<bool>());
    auto cancelled = navigation();
    ASSERT_TRUE(cancelled) << probe_->unread();
    EXPECT_EQ((*cancelled)["navigation"],
              Json({{"label", "main"}, {"success", false}, {"status", 14}}));
    auto replaced = navigation();
    ASSERT_TRUE(replaced) << probe_->unread();
    EXPECT_EQ((*replaced)["navigation"]["success"], true);
    EXPECT_EQ(op({{"op", "address"}})["value"], url("/w.html"));
}

TEST_F(GtkShell, ClearingBrowsingDataRemovesWhatThePageStored) {
    page("/store.html", REPORT + R"(<script>
      var before = {storage: localStorage.getItem('k'), cookie: document.cookie};
      // Only the first load writes: a write racing the clearing below would make it look
      // as if clearing had failed.
      if (location.search === '?write') {
        localStorage.setItem('k', 'v');
        document.cookie = 'c=1; max-age=3600; path=/; secure';
      }
      report(before);
    </script>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", url("/store.html?write")}})["ok"].get<bool>());
    auto first = report();
    ASSERT_TRUE(first) << probe_->unread();
    EXPECT_EQ((*first)["report"], Json({{"storage", nullptr}, {"cookie", ""}}));
    // Stored data survives a reload, so that the clearing below is what removes it.
    ASSERT_TRUE(op({{"op", "navigate"}, {"url", url("/store.html")}})["ok"].get<bool>());
    auto kept = report();
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["report"], Json({{"storage", "v"}, {"cookie", "c=1"}}));
    ASSERT_TRUE(op({{"op", "clear_data"}})["ok"].get<bool>());
    ASSERT_TRUE(op({{"op", "navigate"}, {"url", url("/store.html")}})["ok"].get<bool>());
    auto cleared = report();
    ASSERT_TRUE(cleared);
    EXPECT_EQ((*cleared)["report"], Json({{"storage", nullptr}, {"cookie", ""}}));
}

TEST_F(GtkShell, DevtoolsToggleOpensAndClosesTheInspector) {
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", "about:blank"}})["ok"].get<bool>());
    ASSERT_TRUE(probe_->wait_for_key("first_load"));
    auto state = [&](bool open) {
        // Open means loaded too: the engine does not close an inspector still loading itself.
        const Json want = {{"open", open}, {"loading", false}};
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        Json got;
        while (std::chrono::steady_clock::now() < deadline) {
            got = op({{"op", "inspector"}})["value"];
            if (got == want) return testing::AssertionSuccess();
            std::this_thread::sleep_for(50ms);
        }
        return testing::AssertionFailure() << "inspector " << got.dump();
    };
    EXPECT_TRUE(state(false));
    EXPECT_TRUE(op({{"op", "devtools"}})["ok"].get<bool>());
    EXPECT_TRUE(state(true));
    // The inspector connects to the page a moment after its view has loaded; a close asked
    // before that is lost in the engine, and nothing tells when it has connected. Its view may
    // also be gone for a moment while it reconnects. So a close is asked again whenever the
    // inspector is seen open well after the last ask, never while it is closed, and it counts
    // as closed once it stays closed over a run of polls.
    const Json closed_state = {{"open", false}, {"loading", false}};
    const Json open_state = {{"open", true}, {"loading", false}};
    EXPECT_TRUE(op({{"op", "devtools"}})["ok"].get<bool>());
    auto last_ask = std::chrono::steady_clock::now();
    const auto deadline = last_ask + 60s;
    int closed_polls = 0;
    while (closed_polls < 20 && std::chrono::steady_clock::now() < deadline) {
        const Json now = op({{"op", "inspector"}})["value"];
        closed_polls = now == closed_state ? closed_polls + 1 : 0;
        if (now == open_state && std::chrono::steady_clock::now() - last_ask > 2s) {
            EXPECT_TRUE(op({{"op", "devtools"}})["ok"].get<bool>());
            last_ask = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(closed_polls, 20) << "the inspector did not stay closed";
}

// Built-in pages count as local pages for the gate, so no remote page may load them: neither
// as its frame nor by sending the window there.
TEST_F(GtkShell, ARemotePageCannotLoadABuiltInPage) {
    asset("local.html", REPORT + "<script>report({local_loaded: location.href});</script>");
    page("/remote.html", REPORT + R"(<script>
      var f = document.createElement('iframe');
      f.src = 'ovela-app://localhost/local.html';
      document.documentElement.appendChild(f);
      setTimeout(function () { location.href = 'ovela-app://localhost/local.html'; }, 300);
      setTimeout(function () { report({still_remote: location.href}); }, 1500);
    </script>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", url("/remote.html")}})["ok"].get<bool>());
    auto r = report();
    ASSERT_TRUE(r) << probe_->unread();
    EXPECT_EQ((*r)["report"], Json({{"still_remote", url("/remote.html")}}));
    EXPECT_FALSE(report(500ms)) << probe_->unread();
    EXPECT_EQ(op({{"op", "address"}})["value"], url("/remote.html"));
}

}  // namespace

// A flood of calls, answered on the main thread and from task threads, while further windows
// that flood too are closed with their calls still in flight. Every call of the window that
// stays is answered rightly, the process lives, and nothing is written to its error output.
const std::string FLOOD = REPORT + R"(<script>
  var api = window.__OVELA_SHELL__;
  var total = /side/.test(location.pathname) ? Infinity : 300000;
  var sent = 0, answered = 0, failures = 0, first = '';
  function check(i, kind, v) {
    answered++;
    var good = kind ? (v && v.ok === true && v.slept === 0) : (v && v.i === i);
    if (!good) { failures++; first = first || JSON.stringify(v); }
    if (answered === 2000) report({running: location.pathname});
  }
  function one() {
    if (sent >= total) return Promise.resolve();
    var i = sent++;
    var kind = i % 3 === 0;
    var p = kind ? api.invoke('slow_async', {ms: 0}) : api.invoke('echo', {i: i});
    return p.then(function (v) { check(i, kind, v); },
                  function (e) { answered++; failures++; first = first || String(e); })
            .then(one);
  }
  var workers = [];
  for (var w = 0; w < 64; w++) workers.push(one());
  Promise.all(workers).then(function () {
    report({done: answered, failures: failures, first: first});
  });
</script>)";

TEST_F(GtkShell, AFloodOfCallsSurvivesWindowsClosingWithCallsInFlight) {
    asset("flood-main.html", FLOOD);
    asset("flood-side.html", FLOOD);
    const fs::path errors = dir_ / "probe-stderr.txt";
    start_probe({}, errors);
    ASSERT_TRUE(probe_->wait_for_key("setup"));
    ASSERT_TRUE(op({{"op", "build"}, {"label", "private-main"}, {"local", "flood-main.html"}})["ok"]
                    .get<bool>());
    int closed = 0;
    for (int round = 0; round < 6; ++round) {
        const std::string label = "private-" + std::to_string(round);
        ASSERT_TRUE(op({{"op", "build"}, {"label", label}, {"local", "flood-side.html"}})["ok"]
                        .get<bool>());
        // Close it once its flood runs: 64 calls are in flight at any time.
        auto running = probe_->wait_for(
            [](const Json& j) {
                return j.is_object() && j.contains("report") &&
                       j["report"].value("running", "") == "/flood-side.html";
            },
            60s);
        ASSERT_TRUE(running) << probe_->unread();
        auto answer = op({{"op", "close"}, {"label", label}});
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        ++closed;
    }
    EXPECT_EQ(closed, 6);
    auto done = probe_->wait_for(
        [](const Json& j) {
            return j.is_object() && j.contains("report") && j["report"].contains("done");
        },
        300s);
    ASSERT_TRUE(done) << probe_->unread();
    EXPECT_EQ((*done)["report"]["done"], 300000);
    EXPECT_EQ((*done)["report"]["failures"], 0) << (*done)["report"]["first"];
    // Still alive and answering.
    EXPECT_EQ(op({{"op", "address"}, {"label", "private-main"}})["ok"], true);
    EXPECT_FALSE(probe_->wait_exit(0ms));
    probe_.reset();
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
}

// A long "data" string travels beside the call's text; the command gets what the page sent,
// whatever the characters, and what no call text could carry is refused alike either way.
TEST_F(GtkShell, LongDataArgumentsArriveAsTheyWereSent) {
    page("/data.html", REPORT + R"(<script>
      var api = window.__OVELA_SHELL__;
      function outcome(p) {
        return p.then(function (v) { return {ok: true, value: v}; },
                      function (e) { return {ok: false, error: e}; });
      }
      var ascii = 'QUJD'.repeat(3000);
      var wide = 'h\u00e9 \u2028 "\\ \ud83d\ude00 '.repeat(1000);
      var lone = 'a\ud800b';
      var plainProto = Object.create({data: 'inherited'});
      plainProto.n = 1;
      Promise.all([
        outcome(api.invoke('echo', {data: ascii, n: 1})),
        outcome(api.invoke('echo', {data: wide})),
        outcome(api.invoke('echo', {data: lone})),
        outcome(api.invoke('echo', {data: lone + ascii})),
        outcome(api.invoke('echo', plainProto)),
        outcome(api.invoke('fail', {text: 'short', data: 5})),
      ]).then(function (all) {
        report({
          ascii: all[0].ok && all[0].value.data === ascii && all[0].value.n === 1 &&
                 Object.keys(all[0].value).length === 2,
          wide: all[1].ok && all[1].value.data === wide,
          lone_short: all[2], lone_long: all[3], inherited: all[4], other: all[5]});
      });
    </script>)");
    start_ready();
    ASSERT_TRUE(op({{"op", "build"}, {"url", url("/data.html")}})["ok"].get<bool>());
    auto r = report();
    ASSERT_TRUE(r) << probe_->unread();
    const Json& got = (*r)["report"];
    EXPECT_EQ(got["ascii"], true);
    EXPECT_EQ(got["wide"], true);
    // The page's JSON text writes a lone surrogate as an escape that no strict reader takes.
    EXPECT_EQ(got["lone_short"], Json({{"ok", false}, {"error", "malformed command call"}}));
    EXPECT_EQ(got["lone_long"], got["lone_short"]);
    EXPECT_EQ(got["inherited"], Json({{"ok", true}, {"value", {{"n", 1}}}}));
    EXPECT_EQ(got["other"], Json({{"ok", false}, {"error", "short"}}));
}

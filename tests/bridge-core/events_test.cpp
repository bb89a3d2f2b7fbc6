/*
 * Exercises EventHub directly, without windows or a bridge. Listeners are told apart by web view
 * label, event name and handler id; an emit calls the sink once for each match, with the label and
 * a message holding event, id and payload. Most tests collect these calls through Recorder and
 * compare them as lines of text, which also fixes their order. The last two cover a sink that
 * calls back into the hub and emits racing with listener changes.
 */
#include "framework/events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace ovela::fw {
namespace {

// The sink captures this, so a Recorder must outlive every emit made through it. The mutex guards
// lines between the sink and take.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> lines;  // "label event id payload"
    EventHub::Sink sink() {
        return [this](const std::string& label, const Json& message) {
            std::lock_guard lock(mutex);
            lines.push_back(label + " " + message["event"].get<std::string>() + " " +
                            message["id"].dump() + " " + message["payload"].dump());
        };
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Empties the list as it is read, so each check sees only what arrived since the one
        // before.
        return std::exchange(lines, {});
    }
};

TEST(EventHub, DeliversToListenersOfTheEventOnly) {
    EventHub hub;
    Recorder r;
    hub.set_sink(r.sink());
    hub.listen("main", "a", 1);
    hub.listen("main", "a", 2);
    hub.listen("main", "b", 3);
    hub.listen("private-1", "a", 4);
    hub.listen("main", "a", 1);  // the same handler twice hears an event once
    hub.emit("a", {{"n", 1}});
    EXPECT_EQ(r.take(), (std::vector<std::string>{R"(main a 1 {"n":1})", R"(main a 2 {"n":1})",
                                                  R"(private-1 a 4 {"n":1})"}));
    // The target narrows the web view but the event must still match: of these three calls only
    // the first finds a listener, giving "private-1 a 4 2", where 4 is the id and 2 the payload.
    hub.emit_to("private-1", "a", 2);
    hub.emit_to("private-1", "b", 3);  // listens for a only
    hub.emit_to("nobody", "a", 4);
    EXPECT_EQ(r.take(), (std::vector<std::string>{"private-1 a 4 2"}));
    hub.emit("c", nullptr);
    EXPECT_TRUE(r.take().empty());
}

TEST(EventHub, UnlistenAndDropWebview) {
    EventHub hub;
    Recorder r;
    hub.set_sink(r.sink());
    hub.listen("main", "a", 1);
    hub.listen("main", "a", 2);
    hub.listen("main", "b", 3);
    hub.listen("other", "a", 5);
    hub.unlisten("main", "a", 1);
    hub.unlisten("main", "a", 99);   // unknown id: nothing changes
    hub.unlisten("other", "b", 5);   // wrong event: nothing changes
    hub.unlisten("nobody", "a", 2);  // wrong web view: nothing changes
    hub.emit("a", 0);
    EXPECT_EQ(r.take(), (std::vector<std::string>{"main a 2 0", "other a 5 0"}));
    hub.drop_webview("main");  // a new document in main: its old handlers are gone
    hub.emit("a", 0);
    hub.emit("b", 0);
    EXPECT_EQ(r.take(), (std::vector<std::string>{"other a 5 0"}));
    hub.drop_webview("mai");  // labels are whole, not prefixes
    hub.emit("a", 0);
    EXPECT_EQ(r.take(), (std::vector<std::string>{"other a 5 0"}));
}

TEST(EventHub, NoSinkDropsEventsQuietly) {
    EventHub hub;
    hub.listen("main", "a", 1);
    hub.emit("a", 1);  // no sink yet
    Recorder r;
    hub.set_sink(r.sink());
    hub.emit("a", 2);
    // Only payload 2 arrives: the event sent before the sink was set is dropped, not kept for
    // later delivery.
    EXPECT_EQ(r.take(), (std::vector<std::string>{"main a 1 2"}));
}

TEST(EventHub, SinkMayReenterTheHub) {
    EventHub hub;
    int calls = 0;
    hub.set_sink([&](const std::string& label, const Json&) {
        ++calls;
        hub.unlisten(label, "a", 1);  // would deadlock if delivery held the hub's lock
    });
    hub.listen("main", "a", 1);
    hub.emit("a", 0);
    hub.emit("a", 0);
    // The first delivery removes the only listener, so the second emit finds nobody and the count
    // stays at 1.
    EXPECT_EQ(calls, 1);
}

TEST(EventHub, EmitFromManyThreadsWhileListenersChange) {
    EventHub hub;
    // Atomic because four threads emit at the same time and the sink may run on several of them at
    // once.
    std::atomic<int> delivered{0};
    hub.set_sink([&](const std::string&, const Json& message) {
        if (message["event"] == "steady") ++delivered;
    });
    hub.listen("main", "steady", 1);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (std::uint64_t id = 100; !stop; ++id) {
            hub.listen("churn", "steady-not", id);
            hub.unlisten("churn", "steady-not", id);
            hub.drop_webview("churn");
        }
    });
    std::vector<std::thread> emitters;
    for (int t = 0; t < 4; ++t)
        emitters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) hub.emit("steady", i);
        });
    // The emitters are joined before stop is set, so listeners keep changing during all the emits.
    // The churn uses another label and event, so the steady listener must miss nothing: 4 threads
    // times 500 emits is 2000.
    for (auto& e : emitters) e.join();
    stop = true;
    churn.join();
    EXPECT_EQ(delivered.load(), 2000);
}

}  // namespace
}  // namespace ovela::fw

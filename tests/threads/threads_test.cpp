// The layer's pieces that several threads touch at once: the run time's two pools, the one
// answer of a call, the event hub and the bridge answering from worker threads, the device lock
// between the operations of one process. Meant to run under the thread sanitizer as well.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/bridge.hpp"
#include "framework/events.hpp"
#include "framework/runtime.hpp"
#include "shared-signin/device_lock.hpp"
#include "tests/bridge-core/harness.hpp"

namespace ovela::fw {
namespace {

using namespace std::chrono_literals;

// Two hundred tasks each hop from the first pool (three threads) to the blocking pool (two) and
// back. The sets of thread ids show where each half ran, and the results show that every task was
// resumed after its blocking part.
TEST(RuntimeThreads, BlockingWorkRunsOnItsOwnPoolAndResumesEveryTask) {
    constexpr int TASKS = 200;
    std::mutex mutex;
    std::set<std::thread::id> task_threads, blocking_threads;
    std::vector<int> results;
    {
        // The inner block matters: the checks below read the containers without the mutex, which
        // is sound only once this object has been destroyed and no task is running.
        Runtime runtime(3, 2);
        // Coroutine state lives in parameters: a lambda's captures die with the temporary.
        auto task = [](Runtime& rt, std::mutex& m, std::set<std::thread::id>& tasks_seen,
                       std::set<std::thread::id>& blocking_seen, std::vector<int>& out,
                       int i) -> asio::awaitable<void> {
            {
                // The lock gets a block of its own so that it is released before the co_await.
                // Held across it, the blocking closure would wait for the same mutex, and the task
                // might resume on a thread that does not own it.
                std::lock_guard lock(m);
                tasks_seen.insert(std::this_thread::get_id());
            }
            auto value = co_await rt.run_blocking([&m, &blocking_seen, i] {
                std::lock_guard lock(m);
                blocking_seen.insert(std::this_thread::get_id());
                return i * 2;
            });
            std::lock_guard lock(m);
            // A failed blocking call records -1. Real results start at 0, so after sorting a -1
            // comes first and fails the comparison at index 0.
            out.push_back(value ? *value : -1);
        };
        for (int i = 0; i < TASKS; ++i)
            runtime.spawn(task(runtime, mutex, task_threads, blocking_threads, results, i));
    }  // the destructor waits for both pools to drain
    ASSERT_EQ(results.size(), static_cast<std::size_t>(TASKS));
    // Tasks finish in any order. Sorted, the results must read 0, 2, 4 and so on up to 398, so a
    // value delivered twice in place of another shows up as a mismatch.
    std::sort(results.begin(), results.end());
    for (int i = 0; i < TASKS; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], i * 2);
    // Upper bounds only: the scheduler may let fewer threads do all the work.
    EXPECT_LE(task_threads.size(), 3u);
    EXPECT_LE(blocking_threads.size(), 2u);
    for (const auto& id : blocking_threads) EXPECT_EQ(task_threads.count(id), 0u);
}

TEST(ResolverThreads, ManyThreadsResolvingOneCallDeliverExactlyOnce) {
    // Repeated because the outcome of a race depends on timing; each round starts with a fresh
    // resolver and fresh counters.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deliveries{0};
        std::atomic<int> winner{-1};
        Resolver resolver([&](CommandResult result) {
            ++deliveries;
            // An error is stored as -2 and a callback that never ran leaves -1, so the range check
            // below rejects both. A winning thread leaves its own number, 0 to 7.
            winner = result ? result->get<int>() : -2;
        });
        constexpr int THREADS = 8;
        std::latch start(THREADS);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t, copy = resolver] {
                // The latch holds every thread until the eighth arrives, so the resolve calls
                // collide instead of following the order in which the threads were created.
                start.arrive_and_wait();
                copy.resolve(Json(t));
                // Holds for the losers too: whichever copy won, each one must see the shared call
                // as answered once its own resolve has returned.
                EXPECT_TRUE(copy.answered());
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(deliveries.load(), 1);
        EXPECT_GE(winner.load(), 0);
        EXPECT_LT(winner.load(), THREADS);
    }
}

TEST(ResolverThreads, LastCopyDroppedOnAnyThreadRejectsTheCallOnce) {
    std::atomic<int> deliveries{0};
    std::string error;
    {
        Resolver resolver([&](CommandResult result) {
            ++deliveries;
            if (!result) error = result.error();
        });
        std::vector<std::thread> threads;
        // Each thread does nothing but own a copy and destroy it on exit. After the joins, only
        // the resolver in this scope still refers to the call.
        for (int t = 0; t < 8; ++t) threads.emplace_back([copy = resolver] { (void)copy; });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(deliveries.load(), 0);  // this scope still holds a copy
    }
    // Leaving the scope dropped the last copy on this thread, after the joins, which is why error
    // can be a plain string without a lock.
    EXPECT_EQ(deliveries.load(), 1);
    EXPECT_EQ(error, "command dropped without an answer");
}

TEST(EventHubThreads, SinkReplacedWhileEmittingLosesOrDoublesNothing) {
    EventHub hub;
    std::atomic<int> first{0}, second{0};
    // Sink and listener are in place before the emitter starts, since the final sum counts events
    // from the very first one.
    hub.set_sink([&](const std::string&, const Json&) { ++first; });
    hub.listen("main", "ovela://update-progress", 1);
    constexpr int EMITS = 2000;
    std::thread emitter([&] {
        for (int i = 0; i < EMITS; ++i) hub.emit("ovela://update-progress", Json{{"received", i}});
    });
    std::thread swapper([&] {
        for (int i = 0; i < 200; ++i) {
            hub.set_sink([&](const std::string&, const Json&) { ++second; });
            hub.set_sink([&](const std::string&, const Json&) { ++first; });
        }
    });
    emitter.join();
    swapper.join();
    // How the events split between the two counters depends on timing; only the sum is fixed. A
    // lost event makes it smaller than 2000, one sent to both sinks makes it larger.
    EXPECT_EQ(first.load() + second.load(), EMITS);
}

TEST(EventHubThreads, EmitToOneWebviewWhileOthersComeAndGo) {
    EventHub hub;
    std::mutex mutex;
    std::vector<std::string> labels;
    hub.set_sink([&](const std::string& label, const Json&) {
        std::lock_guard lock(mutex);
        labels.push_back(label);
    });
    hub.listen("main", "tick", 7);
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 3; ++t) {
        churn.emplace_back([&, t] {
            const std::string label = "ovela-battle-" + std::to_string(t);
            // Registers and drops the same label until told to stop, so the hub's listeners keep
            // changing while the main label is being emitted to.
            for (std::uint64_t id = 1; !stop; ++id) {
                hub.listen(label, "tick", id);
                hub.drop_webview(label);
            }
        });
    }
    for (int i = 0; i < 1000; ++i) hub.emit_to("main", "tick", i);
    stop = true;
    for (auto& thread : churn) thread.join();
    // One listener under "main" and 1000 emits give 1000 entries. With the churn threads joined,
    // labels can be read without the mutex.
    ASSERT_EQ(labels.size(), 1000u);
    for (const auto& label : labels) EXPECT_EQ(label, "main");
}

// Calls come in on one thread (the main thread in the shell); the handler moves each into a
// task that answers from a worker thread after blocking work, as the asynchronous commands do.
asio::awaitable<void> answer_later(Request request) {
    // Only a plain value in the closure: g++ 12 destroys a closure handed to run_blocking twice.
    const int wanted = std::get<Json>(request.payload).at("n").get<int>();
    // The request was taken by value, so its resolver and application pointer live in the
    // coroutine's frame and are still there when it resumes.
    auto n = co_await request.app->runtime().run_blocking([wanted] { return wanted; });
    if (n)
        request.resolver.resolve(Json(*n));
    else
        request.resolver.resolve(std::unexpected(n.error()));
}

TEST(BridgeThreads, AsyncAnswersFromWorkerThreadsReachTheirOwnCalls) {
    constexpr int CALLS = 300;
    std::mutex mutex;
    // An empty optional means no answer came, which differs from an answer holding an error. The
    // counts beside it reveal a second answer, which would merely overwrite the first here.
    std::vector<std::optional<CommandResult>> answers(CALLS);
    std::vector<int> counts(CALLS, 0);
    std::set<std::thread::id> answering_threads;
    const auto caller_thread = std::this_thread::get_id();
    {
        ovela::testing::BridgeHarness h([](Request& request) {
            if (request.name != "ovela_window_ctl") return false;
            // The object before the call is evaluated ahead of the argument, so request.app is
            // read before request is moved into the coroutine.
            request.app->runtime().spawn(answer_later(std::move(request)));
            return true;
        });
        for (int i = 0; i < CALLS; ++i) {
            Request request;
            request.name = "ovela_window_ctl";
            request.payload = Json{{"op", "size"}, {"n", i}};
            request.caller.webview_label = "main";
            request.caller.window = h.main;
            request.caller.page_address = ovela::testing::PANEL_PAGE;
            // Captures i by value, as the callback outlives the loop step, and the containers by
            // reference, as they are declared outside the harness's scope and outlive it.
            request.resolver = Resolver([&, i](CommandResult result) {
                std::lock_guard lock(mutex);
                answering_threads.insert(std::this_thread::get_id());
                ++counts[static_cast<std::size_t>(i)];
                answers[static_cast<std::size_t>(i)] = std::move(result);
            });
            h.bridge.handle(std::move(request));
        }
    }  // the fake application's run time drains here
    EXPECT_EQ(answering_threads.count(caller_thread), 0u);
    for (int i = 0; i < CALLS; ++i) {
        const auto index = static_cast<std::size_t>(i);
        ASSERT_EQ(counts[index], 1) << "call " << i;
        ASSERT_TRUE(answers[index].has_value());
        ASSERT_TRUE(answers[index]->has_value()) << answers[index]->error();
        // The first star opens the optional, the second the result. Since call i sent n = i, an
        // answer delivered to the wrong call shows as a different number.
        EXPECT_EQ(**answers[index], Json(i));
    }
}

}  // namespace
}  // namespace ovela::fw

namespace ovela::signin {
namespace {

TEST(DeviceLockThreads, OperationsOfOneProcessHoldTheLockOneAtATime) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lock-threads.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Only the parent directory exists at this point; the signin directory below it is left for
    // acquire_device_lock to find missing.
    const std::filesystem::path dir = std::filesystem::path(pattern) / "signin";

    std::atomic<int> inside{0}, most{0}, taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto lock = acquire_device_lock(dir, std::chrono::seconds(3));
                // Running out of the three seconds is tolerated, because a loaded machine may
                // starve a thread. The check on taken below makes sure that the test did not pass
                // without any lock being held.
                if (!lock) continue;
                ++taken;
                const int now = ++inside;
                int seen = most.load();
                // Raises the maximum without a lock: a failed exchange reloads seen, and the loop
                // ends once the stored value is at least now. Two holders at once would store 2
                // and fail the check for 1.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Runs before lock is destroyed at the end of the iteration. Counting down after
                // the release would let the next holder see 2 although the lock worked.
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace ovela::signin

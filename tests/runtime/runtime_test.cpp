#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovela::fw {
namespace {

template <class T>
T run_task(Runtime& runtime, asio::awaitable<T> task) {
    std::promise<T> done;
    auto future = done.get_future();
    runtime.spawn([](asio::awaitable<T> inner, std::promise<T>& out) -> asio::awaitable<void> {
        out.set_value(co_await std::move(inner));
    }(std::move(task), done));
    return future.get();
}

// The data a blocking job works on stays in the awaiting frame; the job holds a pointer.
asio::awaitable<std::string> read_on_pool(Runtime& runtime, std::shared_ptr<std::string> owned,
                                          std::thread::id* ran_on) {
    auto value = co_await runtime.run_blocking([text = owned.get(), ran_on] {
        *ran_on = std::this_thread::get_id();
        return *text + "!";
    });
    co_return value.value_or("failed");
}

TEST(Runtime, BlockingJobsRunOnThePoolAndLeaveTheirDataIntact) {
    Runtime runtime(2, 2);
    auto token = std::make_shared<std::string>("kept");
    for (int round = 0; round < 50; ++round) {
        std::thread::id ran_on;
        EXPECT_EQ(run_task(runtime, read_on_pool(runtime, token, &ran_on)), "kept!");
        EXPECT_NE(ran_on, std::this_thread::get_id());
    }
    EXPECT_EQ(token.use_count(), 1);
}

asio::awaitable<std::string> failing_on_pool(Runtime& runtime) {
    auto value =
        co_await runtime.run_blocking([]() -> int { throw std::runtime_error("no disk"); });
    co_return value ? std::string("ok") : value.error();
}

std::size_t threads_of_this_process() {
    // Some tools start a helper thread of their own with the process's first further thread
    // (ThreadSanitizer does): one thread started and ended first keeps it out of the counts.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Each pool starts its threads on its first use, the task pool for the first task and the
// blocking pool for the first blocking job; then both are there for every later one.
TEST(Runtime, EachPoolStartsItsThreadsOnFirstUse) {
    const std::size_t before = threads_of_this_process();
    Runtime runtime(3, 2);
    EXPECT_EQ(threads_of_this_process(), before) << "no thread before any work";

    std::promise<void> ran;
    runtime.spawn([](std::promise<void>& done) -> asio::awaitable<void> {
        done.set_value();
        co_return;
    }(ran));
    ran.get_future().get();
    EXPECT_EQ(threads_of_this_process(), before + 3) << "the task pool alone";

    auto token = std::make_shared<std::string>("kept");
    std::thread::id ran_on;
    EXPECT_EQ(run_task(runtime, read_on_pool(runtime, token, &ran_on)), "kept!");
    EXPECT_EQ(threads_of_this_process(), before + 5);
    EXPECT_EQ(run_task(runtime, read_on_pool(runtime, token, &ran_on)), "kept!");
    EXPECT_EQ(threads_of_this_process(), before + 5) << "no more threads for later work";
}

// The first use may come from many threads at once: each pool still starts once.
TEST(Runtime, FirstUseFromManyThreadsStartsOnePool) {
    const std::size_t before = threads_of_this_process();
    {
        Runtime runtime(2, 2);
        std::atomic<int> done{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 8; ++i) {
            callers.emplace_back([&] {
                runtime.spawn([](std::atomic<int>& count) -> asio::awaitable<void> {
                    ++count;
                    co_return;
                }(done));
            });
        }
        for (auto& caller : callers) caller.join();
        while (done.load() < 8) std::this_thread::yield();
        EXPECT_EQ(threads_of_this_process(), before + 2);
    }
    EXPECT_EQ(threads_of_this_process(), before) << "the pool's threads end with the run time";
}

// Stopped before it was ever used (an application that ends before any asynchronous command):
// later work is dropped, not run on a pool started for it, and the run time ends at once.
TEST(Runtime, WorkAfterStopIsDroppedEvenBeforeFirstUse) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ran{false};
    {
        Runtime runtime(2, 2);
        runtime.stop();
        runtime.spawn([](std::atomic<bool>& flag) -> asio::awaitable<void> {
            flag = true;
            co_return;
        }(ran));
    }
    EXPECT_FALSE(ran.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(Runtime, AThrowingBlockingJobAnswersItsText) {
    Runtime runtime(1, 1);
    EXPECT_EQ(run_task(runtime, failing_on_pool(runtime)), "no disk");
}

}  // namespace
}  // namespace ovela::fw

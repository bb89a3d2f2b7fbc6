#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "framework/runtime.hpp"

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
    auto value = co_await runtime.run_blocking([]() -> int { throw std::runtime_error("no disk"); });
    co_return value ? std::string("ok") : value.error();
}

TEST(Runtime, AThrowingBlockingJobAnswersItsText) {
    Runtime runtime(1, 1);
    EXPECT_EQ(run_task(runtime, failing_on_pool(runtime)), "no disk");
}

}  // namespace
}  // namespace ovela::fw

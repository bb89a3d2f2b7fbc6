#include "framework/runtime.hpp"

namespace ovela::fw {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads) {}

Runtime::~Runtime() {
    tasks_.join();
    blocking_.join();
}

void Runtime::spawn(asio::awaitable<void> task) {
    asio::co_spawn(tasks_, std::move(task), [](std::exception_ptr) {});
}

}  // namespace ovela::fw

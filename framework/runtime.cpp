#include "framework/runtime.hpp"

namespace ovela::fw {

LazyPool::~LazyPool() {
    if (pool_) pool_->join();
}

asio::thread_pool& LazyPool::get() {
    if (auto* pool = ready_.load(std::memory_order_acquire)) return *pool;
    std::lock_guard lock(mutex_);
    if (!pool_) {
        pool_.emplace(threads_);
        if (stopped_) pool_->stop();
        ready_.store(&*pool_, std::memory_order_release);
    }
    return *pool_;
}

void LazyPool::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (pool_) pool_->stop();
}

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : blocking_(blocking_threads), tasks_(task_threads) {}

Runtime::~Runtime() = default;

void Runtime::stop() {
    tasks_.stop();
    blocking_.stop();
}

void Runtime::spawn(asio::awaitable<void> task) {
    asio::co_spawn(tasks(), std::move(task), [](std::exception_ptr) {});
}

}  // namespace ovela::fw

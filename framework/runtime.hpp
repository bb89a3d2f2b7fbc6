#pragma once
// The async run time: a pool of task threads for asynchronous commands and a second pool for
// blocking work, which tasks await as C++20 coroutines. Each pool starts its threads when it is
// first used: most runs of the program call no asynchronous command for a long time, or never.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace ovela::fw {

// A thread pool that starts its threads on the first call of get(), from any thread.
class LazyPool {
  public:
    explicit LazyPool(unsigned threads) : threads_(threads) {}
    ~LazyPool();  // waits for the pool to drain, if it started
    LazyPool(const LazyPool&) = delete;
    LazyPool& operator=(const LazyPool&) = delete;

    // The pool, started now if it was not; throws std::system_error when no thread can start.
    asio::thread_pool& get();
    // Stops the pool: work not yet run is dropped. A pool first used after this starts stopped.
    void stop();

  private:
    const unsigned threads_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::optional<asio::thread_pool> pool_;
    std::atomic<asio::thread_pool*> ready_{nullptr};
};

class Runtime {
  public:
    Runtime(unsigned task_threads, unsigned blocking_threads);
    ~Runtime();  // waits for the pools to drain
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::thread_pool& tasks() { return tasks_.get(); }
    asio::thread_pool& blocking() { return blocking_.get(); }
    // Stops both pools (see LazyPool::stop); the destructor still waits for running work.
    void stop();

    // Starts a detached task on the task pool. An exception that escapes it is swallowed:
    // the task's own resolver answers for it (see Resolver).
    void spawn(asio::awaitable<void> task);

    // Runs f on the blocking pool and resumes the awaiting task with its value, or with an
    // error when f threw.
    //
    // f may hold only trivially destructible captures (pointers, numbers): g++ 12 destroys a
    // closure written in the awaited expression twice, so whatever f works on stays in the
    // awaiting frame, which outlives the await.
    template <class F>
    asio::awaitable<std::expected<std::invoke_result_t<F>, std::string>> run_blocking(F f) {
        static_assert(std::is_trivially_destructible_v<F>,
                      "run_blocking: capture pointers to data kept in the awaiting frame");
        using R = std::invoke_result_t<F>;
        using Out = std::expected<R, std::string>;
        auto job = [fn = std::move(f)]() mutable -> asio::awaitable<Out> {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    co_return Out{};
                } else {
                    co_return Out{fn()};
                }
            } catch (const std::exception& e) {
                co_return std::unexpected(std::string(e.what()));
            } catch (...) {
                co_return std::unexpected(std::string("blocking task failed"));
            }
        };
        return asio::co_spawn(blocking(), std::move(job), asio::use_awaitable);
    }

  private:
    // Declared in this order so that the task pool, whose tasks await blocking work, is
    // joined first.
    LazyPool blocking_;
    LazyPool tasks_;
};

}  // namespace ovela::fw

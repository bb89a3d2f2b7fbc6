#pragma once
// Hands work from any thread to the GLib main loop. Work queued after the loop has closed is
// refused; work still queued when it closes is dropped, and a caller waiting for it is told so.
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace ovela::fw::gtk {

inline const std::string LOOP_GONE = "the event loop has ended";

class MainQueue : public std::enable_shared_from_this<MainQueue> {
  public:
    // Takes the calling thread as the main thread.
    MainQueue();

    bool on_main() const { return std::this_thread::get_id() == main_thread_; }

    // Queues f for the main loop; false when the loop has closed.
    bool post(std::function<void()> f);

    // Runs f on the main thread and answers its value: at once on the main thread, else
    // queued and waited for.
    template <class F>
    auto call(F f) -> std::expected<std::invoke_result_t<F>, std::string> {
        using R = std::invoke_result_t<F>;
        if (on_main()) {
            if constexpr (std::is_void_v<R>) {
                f();
                return {};
            } else {
                return f();
            }
        }
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        // The queued work holds the only promise: dropping it unrun breaks the promise and
        // releases the wait below.
        if (!post([promise = std::move(promise), fn = std::move(f)]() mutable {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    promise->set_value();
                } else {
                    promise->set_value(fn());
                }
            }))
            return std::unexpected(LOOP_GONE);
        try {
            if constexpr (std::is_void_v<R>) {
                future.get();
                return {};
            } else {
                return future.get();
            }
        } catch (const std::future_error&) {
            return std::unexpected(LOOP_GONE);
        }
    }

    // Main thread: stops accepting work and drops what is queued.
    void close();
    bool closed() const;

  private:
    void drain();

    std::thread::id main_thread_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool closed_ = false;
    bool wakeup_pending_ = false;
};

}  // namespace ovela::fw::gtk

#include "framework/gtk/main_queue.hpp"

#include <glib.h>

namespace ovela::fw::gtk {

MainQueue::MainQueue() : main_thread_(std::this_thread::get_id()) {}

bool MainQueue::post(std::function<void()> f) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(f));
        wake = !wakeup_pending_;
        wakeup_pending_ = true;
    }
    if (wake) {
        // One wake-up source drains everything queued so far, in order. An idle source, not
        // g_main_context_invoke: that runs the work on the calling thread whenever the loop
        // is not iterating (during the set-up hook, for one).
        auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
                return G_SOURCE_REMOVE;
            },
            self, [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    }
    return true;
}

void MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        wakeup_pending_ = false;
        batch.swap(queue_);
    }
    for (auto& f : batch) {
        if (closed()) break;
        f();
    }
}

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    // Destroying the work outside the lock breaks the promises of those who wait for it.
}

bool MainQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace ovela::fw::gtk

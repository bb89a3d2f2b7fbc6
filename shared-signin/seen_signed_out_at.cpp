#include "shared-signin/seen_signed_out_at.hpp"

#include <atomic>

namespace ovela::signin {
namespace {

// Touched from the main thread, async tasks and the watcher thread.
std::atomic<std::int64_t> seen_signed_out_at{0};

}  // namespace

std::int64_t load_seen_signed_out_at() { return seen_signed_out_at.load(); }

std::int64_t exchange_seen_signed_out_at(std::int64_t stamp) {
    return seen_signed_out_at.exchange(stamp);
}

}  // namespace ovela::signin

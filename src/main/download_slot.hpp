#pragma once
// The one installer download of the process, shared by the update commands behind a mutex.
// A holder that leaves by an exception poisons the slot for good: its fields may be half
// written, so every later lock answers "state poisoned" instead of trusting them.
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace ovela::shell {

struct DownloadFields {
    std::optional<std::filesystem::path> path;  // absent when no download has been begun
    std::uint64_t total = 0;                    // announced size, 0 when none was announced
    std::uint64_t received = 0;                 // bytes appended so far
};

class DownloadSlot {
  public:
    class Guard {
      public:
        DownloadFields& operator*() const { return slot_->fields_; }
        DownloadFields* operator->() const { return &slot_->fields_; }

        Guard(Guard&& other) noexcept = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_)
                slot_->poisoned_ = true;
        }

      private:
        friend class DownloadSlot;
        explicit Guard(DownloadSlot& slot)
            : slot_(&slot), lock_(slot.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}

        DownloadSlot* slot_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_start_;
    };

    // The fields under the lock, or "state poisoned".
    std::expected<Guard, std::string> lock() {
        Guard guard(*this);
        if (poisoned_) return std::unexpected(std::string("state poisoned"));
        return guard;
    }

  private:
    std::mutex mutex_;
    bool poisoned_ = false;  // written and read only under mutex_
    DownloadFields fields_;
};

}  // namespace ovela::shell

#pragma once
// Managed state: one value per type, added once, looked up by type from any thread.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace ovela::fw {

class StateMap {
public:
    // Adds a default-made T unless one is managed already; answers the managed one.
    template <class T>
    T& add_if_absent() {
        std::lock_guard lock(mutex_);
        auto& slot = values_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // nullptr when no T is managed.
    template <class T>
    T* get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace ovela::fw

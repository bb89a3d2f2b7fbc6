#include "framework/events.hpp"

namespace ovela::fw {

void EventHub::set_sink(Sink sink) {
    auto shared = std::make_shared<const Sink>(std::move(sink));
    std::lock_guard lock(mutex_);
    sink_ = std::move(shared);
}

void EventHub::listen(std::string_view webview_label, std::string_view event,
                      std::uint64_t handler_id) {
    std::lock_guard lock(mutex_);
    listeners_[Key{std::string(webview_label), std::string(event)}].insert(handler_id);
}

void EventHub::unlisten(std::string_view webview_label, std::string_view event,
                        std::uint64_t handler_id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(Key{std::string(webview_label), std::string(event)});
    if (it == listeners_.end()) return;
    it->second.erase(handler_id);
    if (it->second.empty()) listeners_.erase(it);
}

void EventHub::drop_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        if (it->first.first == webview_label)
            it = listeners_.erase(it);
        else
            ++it;
    }
}

void EventHub::emit(std::string_view event, const Json& payload) {
    std::vector<std::pair<std::string, std::uint64_t>> to;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, ids] : listeners_) {
            if (key.second != event) continue;
            for (std::uint64_t id : ids) to.emplace_back(key.first, id);
        }
    }
    deliver(to, event, payload);
}

void EventHub::emit_to(std::string_view target, std::string_view event, const Json& payload) {
    std::vector<std::pair<std::string, std::uint64_t>> to;
    {
        std::lock_guard lock(mutex_);
        auto it = listeners_.find(Key{std::string(target), std::string(event)});
        if (it != listeners_.end()) {
            for (std::uint64_t id : it->second) to.emplace_back(it->first.first, id);
        }
    }
    deliver(to, event, payload);
}

void EventHub::deliver(const std::vector<std::pair<std::string, std::uint64_t>>& to,
                       std::string_view event, const Json& payload) {
    if (to.empty()) return;
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    // The sink runs outside the lock: it may hand work on, or a listener may re-enter the hub.
    if (!sink || !*sink) return;
    for (const auto& [label, id] : to) {
        Json message = Json::object();
        message["event"] = std::string(event);
        message["id"] = id;
        message["payload"] = payload;
        (*sink)(label, message);
    }
}

}  // namespace ovela::fw

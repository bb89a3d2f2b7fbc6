#pragma once
// Events to pages: who listens for what, per web view, and the hand-off of each delivery to the
// web view that listens.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/json.hpp"

namespace ovela::fw {

class EventHub {
  public:
    // Receives one delivery: message is {"event": name, "id": handler_id, "payload": payload}.
    // Called on the emitting thread, without the hub's lock held.
    using Sink = std::function<void(const std::string& webview_label, const Json& message)>;

    void set_sink(Sink sink);

    void listen(std::string_view webview_label, std::string_view event, std::uint64_t handler_id);
    void unlisten(std::string_view webview_label, std::string_view event, std::uint64_t handler_id);
    // Forgets every listener of the web view (a new document, or the web view closed).
    void drop_webview(std::string_view webview_label);

    // To every listener of event, in every web view.
    void emit(std::string_view event, const Json& payload);
    // To the listeners of event in the web view labelled target.
    void emit_to(std::string_view target, std::string_view event, const Json& payload);

  private:
    using Key = std::pair<std::string, std::string>;  // web view label, event
    void deliver(const std::vector<std::pair<std::string, std::uint64_t>>& to,
                 std::string_view event, const Json& payload);

    std::mutex mutex_;
    std::map<Key, std::set<std::uint64_t>, std::less<>> listeners_;
    std::shared_ptr<const Sink> sink_;
};

}  // namespace ovela::fw

#pragma once
// One page command as the bridge hands it to a handler, and its one answer.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/json.hpp"
#include "framework/window.hpp"

namespace ovela::fw {

class App;

// The answer of every command: a JSON value, or one plain error string.
using CommandResult = std::expected<Json, std::string>;

// Delivers the one answer of a call. Copies share the call; the first answer wins, later ones
// are dropped. A call whose last resolver goes away unanswered is rejected, so that a page's
// promise never hangs.
class Resolver {
public:
    using Deliver = std::function<void(CommandResult)>;
    Resolver() = default;
    explicit Resolver(Deliver deliver);
    void resolve(CommandResult result) const;
    bool answered() const;

private:
    struct Call;
    std::shared_ptr<Call> call_;
};

// Who called: the calling web view's label and its window, and the page it showed when the
// call arrived.
struct Caller {
    std::string webview_label;
    std::shared_ptr<Window> window;  // the window holding the web view; null if none of its own
    std::string page_address;        // committed address of the top frame at arrival
    bool local_page = false;         // served from the built-in assets
};

using RawBody = std::vector<std::uint8_t>;

struct Request {
    std::string name;
    std::variant<Json, RawBody> payload;  // a JSON object, or a raw byte body
    Caller caller;
    App* app = nullptr;
    Resolver resolver;
};

// The shell's command handler: true when it took the name (and has answered or will answer),
// false when it did not, in which case the request is left untouched.
using CommandHandler = std::function<bool(Request&)>;

}  // namespace ovela::fw

#include "framework/command.hpp"

#include <mutex>

namespace ovela::fw {

struct Resolver::Call {
    std::mutex mutex;
    Deliver deliver;
    bool done = false;
    ~Call() {
        if (!done && deliver) deliver(std::unexpected(std::string("command dropped without an answer")));
    }
};

Resolver::Resolver(Deliver deliver) : call_(std::make_shared<Call>()) {
    call_->deliver = std::move(deliver);
}

void Resolver::resolve(CommandResult result) const {
    if (!call_) return;
    Deliver deliver;
    {
        std::lock_guard lock(call_->mutex);
        if (call_->done) return;
        call_->done = true;
        deliver = std::move(call_->deliver);
    }
    if (deliver) deliver(std::move(result));
}

bool Resolver::answered() const {
    if (!call_) return false;
    std::lock_guard lock(call_->mutex);
    return call_->done;
}

}  // namespace ovela::fw

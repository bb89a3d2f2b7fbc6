#pragma once
// The command bridge: every call from a page passes the gate, then goes to the layer's own
// commands ("plugin:...") or to the shell's handler.
#include <memory>

#include "config/capability.hpp"
#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/events.hpp"
#include "framework/gate.hpp"
#include "framework/layer_commands.hpp"

namespace ovela::fw {

class Bridge {
  public:
    Bridge(App& app, std::shared_ptr<const config::CommandTable> table, EventHub& events,
           CommandHandler handler, WindowLister list_windows = {});

    // Called on the main thread for every call. Answers through request.resolver: the ACL
    // refusal, the command's answer, or "Command NAME not found".
    void handle(Request request);

    const Gate& gate() const { return gate_; }

  private:
    App& app_;
    EventHub& events_;
    CommandHandler handler_;
    Gate gate_;
    LayerContext layer_;
};

}  // namespace ovela::fw

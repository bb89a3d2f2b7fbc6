#pragma once
// The command bridge: every call from a page passes the gate, then goes to the layer's own
// commands ("plugin:...") or to the shell's handler. Transports only carry calls to receive();
// everything about a call is judged here.
#include <memory>
#include <string>
#include <string_view>

#include "config/capability.hpp"
#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/events.hpp"
#include "framework/gate.hpp"
#include "framework/incoming_call.hpp"
#include "framework/layer_commands.hpp"

namespace ovela::fw {

// The answer to a text that is no call.
inline const std::string MALFORMED_CALL = "malformed command call";

// The JSON text of a call's answer, as AnswerSink takes it.
std::string answer_text(const CommandResult& result);

class Bridge {
  public:
    Bridge(App& app, std::shared_ptr<const config::CommandTable> table, EventHub& events,
           CommandHandler handler, WindowLister list_windows = {});

    // Main thread: one call from a page, judged in this order: the sender must be of the
    // committed page's origin (its text is not read otherwise); the text must be a call, a
    // JSON object no deeper than MAX_JSON_DEPTH with a string "name" ("malformed command
    // call"); then handle() applies the gate and runs the command. Every refusal is answered
    // at once through answer, a command's answer when the command gives it.
    void receive(const IncomingCall& call, AnswerSink answer);

    // Called on the main thread for every call. Answers through request.resolver: the ACL
    // refusal, the command's answer, or "Command NAME not found".
    void handle(Request request);

    const Gate& gate() const { return gate_; }

  private:
    bool same_origin(std::string_view sender, std::string_view committed);

    App& app_;
    EventHub& events_;
    CommandHandler handler_;
    Gate gate_;
    LayerContext layer_;

    // Pages call in runs from one document: the last differing pair of addresses compared is
    // kept, so that a run of calls parses no address again. Main thread only.
    struct OriginMemo {
        std::string sender;
        std::string committed;
        bool same = false;
        bool valid = false;
    };
    OriginMemo origin_memo_;
};

}  // namespace ovela::fw

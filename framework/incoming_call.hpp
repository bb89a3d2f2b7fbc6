#pragma once
// A page's call as the transport (the web-process extension's user messages) carries it
// to the bridge: nothing in it has been judged yet.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovela::fw {

struct IncomingCall {
    std::string_view sender;             // address of the calling document, as it reported it
    std::string_view text;               // the call, JSON text {"id":N,"name":NAME,"args":ARGS}
    std::string_view webview_label;      // the receiving web view, also its window's label
    std::string_view committed_address;  // the web view's committed top-frame address on arrival
    // A long string argument "data" that the page API carried beside the text, not in it.
    std::optional<std::string_view> data = std::nullopt;
};

// Takes the JSON text of a call's one answer, {"ok":true,"value":V} or {"ok":false,"error":E}.
// Called at most once, on whichever thread answered the call; the transport takes the text to
// its window system's thread.
using AnswerSink = std::function<void(std::string answer)>;

}  // namespace ovela::fw

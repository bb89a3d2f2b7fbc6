#include "framework/bridge.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "base/utf8.hpp"
#include "config/identity.hpp"
#include "framework/json_parse.hpp"
#include "framework/local_page.hpp"
#include "url/url.hpp"

namespace ovela::fw {
namespace {

// Texts from commands and the system need not be valid UTF-8; the page gets U+FFFD instead.
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The name of a call in the form the page API writes, {"id":N,"name":"NAME",..., read from the
// front without reading the rest; nothing for any other text, or a name with escapes.
std::optional<std::string_view> front_name(std::string_view text) {
    constexpr std::string_view id = R"({"id":)";
    constexpr std::string_view name = R"(,"name":")";
    if (!text.starts_with(id)) return std::nullopt;
    std::size_t at = id.size();
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || text.substr(at, name.size()) != name) return std::nullopt;
    at += name.size();
    const auto end = text.find('"', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view found = text.substr(at, end - at);
    for (const unsigned char c : found)
        if (c == '\\' || c < 0x20) return std::nullopt;
    return found;
}

struct CallText {
    std::string name;
    Json args;
};

// The name and arguments of a call's JSON text, or nothing when it is no call.
std::optional<CallText> read_call(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto name = parsed->find("name");
    if (name == parsed->end() || !name->is_string()) return std::nullopt;
    CallText call{name->get<std::string>(), Json::object()};
    // Arguments that are no object hold no keys: the gate judges the call as any other, a
    // command that reads no arguments runs, and one that does finds its first key absent.
    if (auto args = parsed->find("args"); args != parsed->end() && args->is_object())
        call.args = std::move(*args);
    return call;
}

}  // namespace

std::string answer_text(const CommandResult& result) {
    if (result) return "{\"ok\":true,\"value\":" + json_text(*result) + "}";
    return "{\"ok\":false,\"error\":" + json_text(Json(result.error())) + "}";
}

Bridge::Bridge(App& app, std::shared_ptr<const config::CommandTable> table, EventHub& events,
               CommandHandler handler, WindowLister list_windows)
    : app_(app),
      events_(events),
      handler_(std::move(handler)),
      gate_(std::move(table)),
      layer_{app_, events_, config::app_identity(), std::move(list_windows)} {}

bool Bridge::same_origin(std::string_view sender, std::string_view committed) {
    if (sender == committed) return true;
    OriginMemo& memo = origin_memo_;
    if (memo.valid && memo.sender == sender && memo.committed == committed) return memo.same;
    // Scheme, host and port agree; texts that do not parse agree only when they are the same.
    auto first = url::parse_url(sender);
    auto second = url::parse_url(committed);
    const bool same = first && second && first->scheme == second->scheme &&
                      first->host == second->host && first->port == second->port;
    memo = {std::string(sender), std::string(committed), same, true};
    return same;
}

void Bridge::receive(const IncomingCall& call, AnswerSink answer) {
    const auto refuse = [&answer](std::string error) {
        answer(answer_text(std::unexpected(std::move(error))));
    };
    // A call still on its way while the top frame committed another page must not pass as a
    // call of that page: it is refused when its sender is not of the committed origin, and
    // its text is not read beyond the name in front.
    if (!same_origin(call.sender, call.committed_address)) {
        const auto name = front_name(call.text);
        refuse(name ? acl_refusal(*name) : MALFORMED_CALL);
        return;
    }
    auto call_text = read_call(call.text);
    if (!call_text) {
        refuse(MALFORMED_CALL);
        return;
    }
    // A long "data" argument comes beside the text; it joins the arguments as if it had been
    // in them, so that no command tells the two apart.
    if (call.data) {
        if (call_text->args.contains("data") || !base::valid_utf8(*call.data)) {
            refuse(MALFORMED_CALL);
            return;
        }
        call_text->args["data"] = std::string(*call.data);
    }
    Request request;
    request.name = std::move(call_text->name);
    request.payload = std::move(call_text->args);
    request.caller.webview_label = std::string(call.webview_label);
    request.caller.window = app_.window_by_label(call.webview_label);
    request.caller.page_address = std::string(call.committed_address);
    request.caller.local_page = is_local_page_address(call.committed_address);
    request.app = &app_;
    request.resolver = Resolver(
        [answer = std::move(answer)](CommandResult result) { answer(answer_text(result)); });
    handle(std::move(request));
}

void Bridge::handle(Request request) {
    if (request.app == nullptr) request.app = &app_;
    const Resolver resolver = request.resolver;
    if (!gate_.decide(call_site(request)).accepted) {
        resolver.resolve(std::unexpected(acl_refusal(request.name)));
        return;
    }
    // Nothing a command throws may reach the window system's callback that called us.
    try {
        if (request.name.starts_with("plugin:")) {
            if (auto result = run_layer_command(layer_, request)) {
                resolver.resolve(std::move(*result));
                return;
            }
        } else if (handler_ && handler_(request)) {
            return;
        }
        resolver.resolve(std::unexpected(command_not_found(request.name)));
    } catch (const std::exception& error) {
        resolver.resolve(std::unexpected(std::string(error.what())));
    } catch (...) {
        resolver.resolve(std::unexpected(std::string("command failed")));
    }
}

}  // namespace ovela::fw

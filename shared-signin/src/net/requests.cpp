/*
 * Builds the JSON bodies of the sign-in requests, sends them through the caller's HttpClient and
 * picks the needed fields out of the replies. The requests that need an answer share one path:
 * serialize, post, read the whole reply, then check each field, where a missing or mistyped one
 * becomes BadReply. The first failure ends the call and its NetError is passed on unchanged.
 */
#include "shared-signin/src/net/requests.hpp"

#include <nlohmann/json.hpp>

namespace ovela::signin {

namespace {

using ordered_json = nlohmann::ordered_json;

// Compact JSON; a text that is not UTF-8 cannot be put into JSON and is not sent.
std::expected<std::string, NetError> compact(const ordered_json& body) {
    // dump() throws on a string that is not valid UTF-8; catching it here turns a bad token into
    // an ordinary error before anything is sent.
    try {
        return body.dump();
    } catch (...) {
        return std::unexpected(NetError::Unavailable);
    }
}

std::expected<nlohmann::json, NetError> post(HttpClient& client, std::string_view path,
                                             const ordered_json& body,
                                             std::optional<std::string_view> bearer = {}) {
    auto text = compact(body);
    if (!text) return std::unexpected(text.error());
    auto reply = client.post_json(path, *text, bearer);
    if (!reply) return std::unexpected(reply.error());
    // Handing the reply over lets read_reply release the transfer, so the client is free for the
    // operation's next request.
    return read_reply(std::move(*reply));
}

// The pointer leads into value and holds only while value lives, so callers copy the string out
// before they return. Null covers a non-object, an absent key and a value of another type alike;
// an empty string is still found.
const std::string* string_field(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

std::expected<RefreshedTokens, NetError> refresh_tokens(HttpClient& client,
                                                        std::string_view refresh_token) {
    ordered_json body = ordered_json::object();
    body["refreshToken"] = std::string(refresh_token);
    auto value = post(client, "/api/auth/refresh", body);
    if (!value) return std::unexpected(value.error());
    const auto* token = string_field(*value, "token");
    if (token == nullptr) return std::unexpected(NetError::BadReply);
    const auto* refresh = string_field(*value, "refreshToken");
    if (refresh == nullptr) return std::unexpected(NetError::BadReply);
    return RefreshedTokens{*token, *refresh};
}

std::expected<std::string, NetError> mint_ticket(HttpClient& client,
                                                 std::string_view access_token) {
    ordered_json body = ordered_json::object();
    body["panel"] = "vesk-desktop";
    auto value = post(client, "/api/sso/ticket", body, access_token);
    if (!value) return std::unexpected(value.error());
    const auto* ticket = string_field(*value, "ticket");
    // A 15-byte ticket is refused as BadReply, one of 16 bytes passes.
    if (ticket == nullptr || ticket->size() < 16) return std::unexpected(NetError::BadReply);
    return *ticket;
}

std::expected<ClientSession, NetError> redeem_ticket(HttpClient& client, std::string_view ticket) {
    ordered_json body = ordered_json::object();
    body["ticket"] = std::string(ticket);
    auto value = post(client, "/api/sso/client-session", body);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected(NetError::BadReply);
    const auto user = value->find("user");
    if (user == value->end()) return std::unexpected(NetError::BadReply);
    // A user that is not an object needs no check of its own: string_field answers null for it.
    const auto* id = string_field(*user, "id");
    if (id == nullptr || id->empty()) return std::unexpected(NetError::BadReply);
    const auto* token = string_field(*value, "token");
    if (token == nullptr) return std::unexpected(NetError::BadReply);
    const auto* refresh = string_field(*value, "refreshToken");
    if (refresh == nullptr) return std::unexpected(NetError::BadReply);
    return ClientSession{*id, *token, *refresh};
}

// Still blocks until the reply's head arrives or head_timeout passes, though no outcome is
// reported.
void logout_everywhere(HttpClient& client, std::string_view refresh_token) {
    ordered_json body = ordered_json::object();
    body["everywhere"] = true;
    body["refreshToken"] = std::string(refresh_token);
    auto text = compact(body);
    if (!text) return;
    // The reply, if any, is dropped unread.
    (void)client.post_json("/api/auth/logout", *text);
}

}  // namespace ovela::signin

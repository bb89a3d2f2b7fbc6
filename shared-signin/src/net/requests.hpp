#pragma once
// The platform's sign-in requests: POST to origin + path with a compact JSON body.
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/net/net_error.hpp"

namespace ovela::signin {

struct RefreshedTokens {
    std::string token;          // access token (may be empty here)
    std::string refresh_token;  // may be empty here; new_shared_record judges it
};

struct ClientSession {
    std::string user_id;  // user.id, never empty
    std::string token;
    std::string refresh_token;
};

// "/api/auth/refresh" {"refreshToken":...} -> token, refreshToken
std::expected<RefreshedTokens, NetError> refresh_tokens(HttpClient& client,
                                                        std::string_view refresh_token);

// "/api/sso/ticket" with the bearer access token, {"panel":"vesk-desktop"} -> ticket (>= 16 bytes)
std::expected<std::string, NetError> mint_ticket(HttpClient& client, std::string_view access_token);

// "/api/sso/client-session" {"ticket":...} -> user.id, token, refreshToken
std::expected<ClientSession, NetError> redeem_ticket(HttpClient& client, std::string_view ticket);

// "/api/auth/logout" {"everywhere":true,"refreshToken":...}; outcome and reply ignored.
void logout_everywhere(HttpClient& client, std::string_view refresh_token);

}  // namespace ovela::signin

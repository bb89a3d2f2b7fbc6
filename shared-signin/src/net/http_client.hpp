#pragma once
// The blocking HTTPS client of the shared sign-in (libcurl). Each operation makes its own and
// drops it when done; the requests of one operation may reuse its connection. Not for use by
// two threads at once.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/net/net_error.hpp"

namespace ovela::signin {

inline constexpr std::string_view USER_AGENT = "OvelaDesktop-Signin/0.1.0";

// A reply body longer than this is not read on (BadReply): far above any real reply, and a
// server that streams without end cannot fill the memory before the body time-out.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{1} << 20;

struct ClientSettings {
    std::string origin;  // "https://" + app host, no trailing "/"; requests go to origin + path
    std::string
        extra_ca_file;  // PEM trusted besides the system store; empty in the shipped program
    std::chrono::milliseconds connect_timeout{4000};
    std::chrono::milliseconds head_timeout{8000};  // sending and receiving the reply's head
    std::chrono::milliseconds body_timeout{8000};  // reading the body, from the start of the read
};

// The shipped settings (4 s / 8 s / 8 s) for an origin.
ClientSettings default_client_settings(std::string origin, std::string extra_ca_file = {});

class HttpClient;
struct ClientState;

// A reply whose head has arrived; the body is read (or dropped) by read_reply. Must not outlive
// its client. Dropping it unread abandons the transfer.
class Reply {
  public:
    Reply(Reply&& other) noexcept;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    long status() const { return status_; }

  private:
    friend class HttpClient;
    friend std::expected<nlohmann::json, NetError> read_reply(Reply reply);
    Reply(ClientState* state, long status) : state_(state), status_(status) {}
    ClientState* state_ = nullptr;
    long status_ = 0;
};

class HttpClient {
  public:
    explicit HttpClient(ClientSettings settings);
    HttpClient(HttpClient&& other) noexcept;
    HttpClient& operator=(HttpClient&& other) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    const ClientSettings& settings() const;

    // POST origin + path with Content-Type application/json and the body; a bearer (when
    // given) goes out as "Authorization: Bearer " + bearer, unchanged and never logged. A header
    // value with a control byte (below 0x20 except tab, or 0x7F) is never sent: Unavailable.
    // Answers once the reply's head has arrived.
    std::expected<Reply, NetError> post_json(std::string_view path, const std::string& body,
                                             std::optional<std::string_view> bearer = {});

  private:
    std::unique_ptr<ClientState> state_;
};

// The client with the given settings, the user agent, the system's CA store with full checks
// (plus extra_ca_file when set), proxies from the environment and at most 10 redirects.
HttpClient signin_http_client(ClientSettings settings);

// 401/403: Rejected; another status outside 200-299: Unavailable; else the whole body read
// within body_timeout and parsed as one JSON value (a repeated key keeps its later value), or
// BadReply (also for a body longer than MAX_REPLY_BYTES).
std::expected<nlohmann::json, NetError> read_reply(Reply reply);

}  // namespace ovela::signin

#include "shared-signin/src/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

namespace ovela::signin {

namespace {

struct EasyCleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

constexpr auto POLL_SLICE = std::chrono::milliseconds(20);

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value may not carry a control byte other than tab: CR or LF would let it add
// headers of its own.
bool header_value_allowed(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

// One easy handle inside one multi handle: the multi interface lets the client keep its own
// deadlines (head, then body) and keeps the connection for the operation's next request.
struct ClientState {
    ClientSettings settings;
    std::unique_ptr<CURLM, MultiCleanup> multi;
    std::unique_ptr<CURL, EasyCleanup> easy;
    bool opened = false;  // the handles are made on the first request
    std::unique_ptr<curl_slist, SlistFree> headers;
    std::string request_body;

    // The transfer in progress.
    bool attached = false;
    bool head_done = false;
    bool saw_location = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;

    void detach() {
        if (attached) curl_multi_remove_handle(multi.get(), easy.get());
        attached = false;
    }

    // Drives the transfer until `until` holds, it ends, or the deadline passes. Answers whether
    // `until` held (or the transfer ended) before the deadline.
    template <typename Until>
    bool drive(std::chrono::steady_clock::time_point deadline, Until until) {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                done = true;
                result = CURLE_FAILED_INIT;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    done = true;
                    result = msg->data.result;
                }
            }
            if (until() || done) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            const auto slice =
                std::min<std::chrono::steady_clock::duration>(deadline - now, POLL_SLICE);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slice).count();
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(ms, 1)),
                            nullptr);
        }
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* state = static_cast<ClientState*>(self);
        const std::size_t n = size * count;
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            state->saw_location = false;
        } else if (starts_with_nocase(line, "location:")) {
            state->saw_location = true;
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(state->easy.get(), CURLINFO_RESPONSE_CODE, &code);
            const bool interim = code >= 100 && code < 200;
            const bool followed = code >= 300 && code < 400 && state->saw_location;
            if (!interim && !followed) {
                state->head_done = true;
                state->status = code;
            }
        }
        return n;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* state = static_cast<ClientState*>(self);
        const std::size_t n = size * count;
        // Taking less than offered makes the transfer end with a write error.
        if (n > MAX_REPLY_BYTES - state->body.size()) return 0;
        state->body.append(data, n);
        return n;
    }
};

ClientSettings default_client_settings(std::string origin, std::string extra_ca_file) {
    ClientSettings s;
    s.origin = std::move(origin);
    s.extra_ca_file = std::move(extra_ca_file);
    return s;
}

HttpClient::HttpClient(ClientSettings settings) : state_(std::make_unique<ClientState>()) {
    // The handles, and the TLS library behind them, wait for the first request: most starts
    // find no stored sign-in and never send one.
    state_->settings = std::move(settings);
}

namespace {

void open_handles(ClientState& st) {
    st.opened = true;
    global_init();
    st.multi.reset(curl_multi_init());
    st.easy.reset(curl_easy_init());
    if (!st.multi || !st.easy) {
        // No client can be made at all; every request then fails as not sent.
        st.multi.reset();
        st.easy.reset();
        return;
    }
    CURL* h = st.easy.get();
    const auto& s = st.settings;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT.data());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // A redirect to plain http would send the body (a refresh token or a ticket) in the clear.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Besides the system's store (its CA path stays in use), never instead of it.
    if (!s.extra_ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.extra_ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ClientState::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ClientState::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
}

}  // namespace

HttpClient::HttpClient(HttpClient&& other) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&& other) noexcept = default;

HttpClient::~HttpClient() {
    if (state_) state_->detach();
}

const ClientSettings& HttpClient::settings() const { return state_->settings; }

std::expected<Reply, NetError> HttpClient::post_json(std::string_view path, const std::string& body,
                                                     std::optional<std::string_view> bearer) {
    if (state_ && !state_->opened) open_handles(*state_);
    if (!state_ || !state_->easy) return std::unexpected(NetError::Unavailable);
    if (bearer && !header_value_allowed(*bearer)) return std::unexpected(NetError::Unavailable);
    ClientState& st = *state_;
    st.detach();  // a reply left unread is abandoned

    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    // No "Expect: 100-continue" round trip for larger bodies.
    if (list != nullptr) list = curl_slist_append(list, "Expect:");
    std::string authorization;
    if (bearer && list != nullptr) {
        authorization = "Authorization: Bearer ";
        authorization += *bearer;
        list = curl_slist_append(list, authorization.c_str());
    }
    st.headers.reset(list);
    if (!st.headers) return std::unexpected(NetError::Unavailable);

    const std::string url = st.settings.origin + std::string(path);
    st.request_body = body;
    CURL* h = st.easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, st.request_body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(st.request_body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, st.headers.get());

    st.head_done = false;
    st.saw_location = false;
    st.done = false;
    st.result = CURLE_OK;
    st.status = 0;
    st.body.clear();
    if (curl_multi_add_handle(st.multi.get(), h) != CURLM_OK)
        return std::unexpected(NetError::Unavailable);
    st.attached = true;

    const auto deadline = std::chrono::steady_clock::now() + st.settings.head_timeout;
    st.drive(deadline, [&st] { return st.head_done; });
    if (!st.head_done) {
        st.detach();
        return std::unexpected(NetError::Unavailable);
    }
    return Reply(&st, st.status);
}

Reply::Reply(Reply&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), status_(other.status_) {}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        if (state_) state_->detach();
        state_ = std::exchange(other.state_, nullptr);
        status_ = other.status_;
    }
    return *this;
}

Reply::~Reply() {
    if (state_) state_->detach();
}

HttpClient signin_http_client(ClientSettings settings) { return HttpClient(std::move(settings)); }

std::expected<nlohmann::json, NetError> read_reply(Reply reply) {
    // Moved into this scope, so the reply is released on every path.
    Reply owned = std::move(reply);
    const long status = owned.status();
    if (status == 401 || status == 403) return std::unexpected(NetError::Rejected);
    if (status < 200 || status > 299) return std::unexpected(NetError::Unavailable);
    ClientState* st = owned.state_;
    if (st == nullptr) return std::unexpected(NetError::BadReply);
    const auto deadline = std::chrono::steady_clock::now() + st->settings.body_timeout;
    if (!st->drive(deadline, [] { return false; }) || st->result != CURLE_OK)
        return std::unexpected(NetError::BadReply);
    st->detach();  // finished: the connection goes back to the client for reuse
    // The reader ends the input at a NUL byte and would accept what follows it; a raw NUL is
    // never valid JSON.
    if (st->body.find('\0') != std::string::npos) {
        st->body.clear();
        return std::unexpected(NetError::BadReply);
    }
    auto value = nlohmann::json::parse(st->body, nullptr, false);
    st->body.clear();
    if (value.is_discarded()) return std::unexpected(NetError::BadReply);
    return value;
}

}  // namespace ovela::signin

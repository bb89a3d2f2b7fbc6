/*
 * Turns URL text into a Url record with a state machine and writes such a record back as text,
 * whole or by component. parse_url builds a Parser, whose constructor trims and decodes the input;
 * run() then feeds code points to the handler of the current state, with an end marker after the
 * last. The handlers share a buffer for the component being read and a pointer, which they move to
 * reread or skip input. Hosts go through parse_host, and the other text is escaped while parsing,
 * so the serialisers just join the stored parts.
 */
#include "url/url.hpp"

#include <new>

#include "base/utf8.hpp"
#include "url/host.hpp"
#include "url/percent.hpp"

namespace ovela::url {

namespace {

// Lies above 0x10FFFF, the last code point, so it can't be mistaken for input. The step that sees
// it lets a state flush what it has buffered.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// Looks at unread input, so what follows the letter matters too: "C:" and "C:/x" count, "C:x"
// doesn't.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    return s.size() >= 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|') &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Lowers a only, so b must be given in lower case; a capital in b never matches.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_case(s, "%2e");
}

// The path state compares its buffer undecoded, and the Path set leaves '%' alone, so the escaped
// spellings arrive as typed and have to be listed here to climb a level as ".." does.
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty()) url.path.pop_back();
}

// The buffer holds code points the parser wrote itself, so it is always well-formed.
std::size_t code_point_count(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++n) (void)base::next_scalar(utf8, pos);
    return n;
}

// Leading and trailing C0 controls and spaces go, and every tab and newline inside.
std::string_view trim_c0_and_space(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    return input;
}

// The basic URL parser without a state override: one step per code point, each step a
// state of the standard. A step that "decreases the pointer" makes the next step see the
// same code point again.
class Parser {
  public:
    // base may be null. It is kept as a pointer and read by the states, so it must outlive run();
    // input is decoded into input_ and not needed afterwards.
    Parser(std::string_view input, const Url* base) : base_(base) {
        const std::string_view trimmed = trim_c0_and_space(input);
        bool has_tab_or_newline = false;
        for (char c : trimmed) has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
        // Tabs and newlines go before decoding, so the states never meet them: "ht\ntp:" reads as
        // "http:". The extra copy is made only when there is one to remove.
        if (!has_tab_or_newline) {
            input_ = decode_utf8(trimmed);
        } else {
            std::string cleaned;
            cleaned.reserve(trimmed.size());
            for (char c : trimmed) {
                if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
            }
            input_ = decode_utf8(cleaned);
        }
        // No buffer outgrows the input by more than percent-encoding does.
        buffer_.reserve(trimmed.size());
    }

    std::expected<Url, std::string> run() {
        for (pointer_ = 0;; ++pointer_) {
            const char32_t c = pointer_ < size() ? input_[index()] : kEof;
            if (auto failed = step(c)) return std::unexpected(std::move(*failed));
            if (pointer_ >= size()) break;
        }
        // Moves the record out, so a Parser is good for one run.
        return std::move(url_);
    }

  private:
    using Failure = std::optional<std::string>;

    // Signed like pointer_, which is -1 after a restart at the first code point; compared with an
    // unsigned size, -1 would count as past the end and stop the loop.
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
    std::size_t index() const { return static_cast<std::size_t>(pointer_); }
    // Starts after the current code point, whereas from_pointer includes it; empty at the last
    // code point and at the end marker.
    std::u32string_view remaining() const {
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? std::u32string_view(input_).substr(next) : U"";
    }
    std::u32string_view from_pointer() const {
        return index() < input_.size() ? std::u32string_view(input_).substr(index()) : U"";
    }
    // Asked at nearly every step, so kept with the scheme rather than worked out each time.
    bool special() const { return special_; }
    // The scheme must be set through here, or special_ would no longer agree with it.
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        special_ = is_special_scheme(url_.scheme);
    }
    // run() adds 1 after the step, so the net move is zero and the next state sees the same code
    // point.
    void again() { --pointer_; }
    void append(char32_t c) {
        if (c < 0x80)
            buffer_ += static_cast<char>(c);
        else
            base::append_utf8(buffer_, c);
    }
    void append_encoded(std::string& out, char32_t c, EncodeSet set) {
        if (c < 0x80) {
            const char byte = static_cast<char>(c);
            percent_encode_append(out, std::string_view(&byte, 1), set);
            return;
        }
        std::string bytes;
        base::append_utf8(bytes, c);
        percent_encode_append(out, bytes, set);
    }
    bool ends_authority(char32_t c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }

    Failure step(char32_t c) {
        switch (state_) {
            case State::SchemeStart:
                return scheme_start_state(c);
            case State::Scheme:
                return scheme_state(c);
            case State::NoScheme:
                return no_scheme_state(c);
            case State::SpecialRelativeOrAuthority:
                return special_relative_or_authority_state(c);
            case State::PathOrAuthority:
                return path_or_authority_state(c);
            case State::Relative:
                return relative_state(c);
            case State::RelativeSlash:
                return relative_slash_state(c);
            case State::SpecialAuthoritySlashes:
                return special_authority_slashes_state(c);
            case State::SpecialAuthorityIgnoreSlashes:
                return special_authority_ignore_slashes_state(c);
            case State::Authority:
                return authority_state(c);
            case State::Host:
                return host_state(c);
            case State::Port:
                return port_state(c);
            case State::File:
                return file_state(c);
            case State::FileSlash:
                return file_slash_state(c);
            case State::FileHost:
                return file_host_state(c);
            case State::PathStart:
                return path_start_state(c);
            case State::Path:
                return path_state(c);
            case State::OpaquePath:
                return opaque_path_state(c);
            case State::Query:
                return query_state(c);
            case State::Fragment:
                return fragment_state(c);
        }
        return std::nullopt;
    }

    Failure scheme_start_state(char32_t c) {
        if (is_ascii_alpha(c)) {
            append(ascii_lower(c));
            state_ = State::Scheme;
        } else {
            state_ = State::NoScheme;
            again();
        }
        return std::nullopt;
    }

    Failure scheme_state(char32_t c) {
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            append(ascii_lower(c));
        } else if (c == ':') {
            set_scheme(std::move(buffer_));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // component uses it.
            buffer_.clear();
            // Tested first because "file" is special too and would otherwise take a branch below.
            if (url_.scheme == "file") {
                state_ = State::File;
            } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
                state_ = State::SpecialRelativeOrAuthority;
            } else if (special()) {
                state_ = State::SpecialAuthoritySlashes;
            } else if (remaining().starts_with(U"/")) {
                state_ = State::PathOrAuthority;
                ++pointer_;
            } else {
                // No slash after the colon, as in "mailto:x". The single segment is created here
                // because the opaque path state appends to path[0].
                url_.opaque_path = true;
                url_.path.assign(1, "");
                state_ = State::OpaquePath;
            }
        } else {
            // No scheme after all, as in "foo/bar". url_ is still untouched, since the scheme is
            // stored only at the ':', so the restart has just the buffer to undo.
            buffer_.clear();
            state_ = State::NoScheme;
            pointer_ = -1;  // start over from the first code point
        }
        return std::nullopt;
    }

    Failure no_scheme_state(char32_t c) {
        // An opaque base has no segments to resolve against, so only a reference starting with '#'
        // can build on it.
        if (base_ == nullptr || (base_->opaque_path && c != '#')) {
            return "missing-scheme-non-relative-URL";
        }
        if (base_->opaque_path && c == '#') {
            set_scheme(base_->scheme);
            url_.opaque_path = true;
            url_.path = base_->path;
            url_.query = base_->query;
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (base_->scheme != "file") {
            state_ = State::Relative;
            again();
        } else {
            state_ = State::File;
            again();
        }
        return std::nullopt;
    }

    Failure special_relative_or_authority_state(char32_t c) {
        if (c == '/' && remaining().starts_with(U"/")) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
            ++pointer_;
        } else {
            state_ = State::Relative;
            again();
        }
        return std::nullopt;
    }

    Failure path_or_authority_state(char32_t c) {
        if (c == '/') {
            state_ = State::Authority;
        } else {
            state_ = State::Path;
            again();
        }
        return std::nullopt;
    }

    // Entered only with a base: the no-scheme state refuses a null one, and the scheme state
    // checks it before choosing the route here.
    Failure relative_state(char32_t c) {
        set_scheme(base_->scheme);
        if (c == '/' || (special() && c == '\\')) {
            state_ = State::RelativeSlash;
            return std::nullopt;
        }
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            url_.query = "";
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::Path;
            again();
        }
        return std::nullopt;
    }

    Failure relative_slash_state(char32_t c) {
        if (special() && (c == '/' || c == '\\')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::Authority;
        } else {
            url_.username = base_->username;
            url_.password = base_->password;
            url_.host = base_->host;
            url_.port = base_->port;
            state_ = State::Path;
            again();
        }
        return std::nullopt;
    }

    Failure special_authority_slashes_state(char32_t c) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with(U"/")) {
            ++pointer_;
        } else {
            again();
        }
        return std::nullopt;
    }

    Failure special_authority_ignore_slashes_state(char32_t c) {
        if (c != '/' && c != '\\') {
            state_ = State::Authority;
            again();
        }
        return std::nullopt;
    }

    // Whether text is credentials or host is known only once an '@' or the end of the authority
    // turns up, so it is buffered until then. Text before an '@' goes to username and password;
    // text after the last one is reread by the host state.
    Failure authority_state(char32_t c) {
        if (c == '@') {
            // An earlier '@' turned out to be part of the credentials: "a@b@h" gives the username
            // "a%40b". The Userinfo set leaves '%' alone, so the inserted escape isn't escaped
            // again.
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            // The buffer is valid UTF-8 and every encode set holds all non-ASCII bytes, so
            // byte-wise encoding is code-point-wise encoding.
            for (char b : buffer_) {
                // Only the first ':' separates, and the flag outlives this '@': "u:p:q@h" gives
                // the username "u" and the password "p%3Aq".
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                auto& target = password_token_seen_ ? url_.password : url_.username;
                percent_encode_append(target, std::string_view(&b, 1), EncodeSet::Userinfo);
            }
            buffer_.clear();
        } else if (ends_authority(c)) {
            if (at_sign_seen_ && buffer_.empty()) return "host-missing";
            pointer_ -= static_cast<std::ptrdiff_t>(code_point_count(buffer_)) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            append(c);
        }
        return std::nullopt;
    }

    // The host state and the hostname state are one step without a state override.
    Failure host_state(char32_t c) {
        // Inside brackets a ':' belongs to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return "host-missing";
            auto host = parse_host(buffer_, !special());
            if (!host) return host.error();
            url_.host = std::move(*host);
            buffer_.clear();
            state_ = State::Port;
        } else if (ends_authority(c)) {
            again();
            // A special URL can't do without a host; under other schemes the empty text goes on to
            // parse_host.
            if (special() && buffer_.empty()) return "host-missing";
            auto host = parse_host(buffer_, !special());
            if (!host) return host.error();
            url_.host = std::move(*host);
            buffer_.clear();
            state_ = State::PathStart;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            append(c);
        }
        return std::nullopt;
    }

    Failure port_state(char32_t c) {
        if (is_ascii_digit(c)) {
            append(c);
        } else if (ends_authority(c)) {
            if (!buffer_.empty()) {
                std::uint32_t port = 0;
                for (char d : buffer_) {
                    port = port * 10 + static_cast<std::uint32_t>(d - '0');
                    // Checked after each digit, so a long run of digits can't overflow: the value
                    // never exceeds 65535 * 10 + 9 before it is refused.
                    if (port > 65535) return "port-out-of-range";
                }
                if (default_port(url_.scheme) == port) {
                    url_.port.reset();
                } else {
                    url_.port = static_cast<std::uint16_t>(port);
                }
                buffer_.clear();
            }
            state_ = State::PathStart;
            again();
        } else {
            return "port-invalid";
        }
        return std::nullopt;
    }

    Failure file_state(char32_t c) {
        set_scheme("file");
        // Set before the branches, so a file URL has a host, if an empty one, whichever way it
        // continues.
        url_.host = "";
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                url_.query = "";
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment = "";
                state_ = State::Fragment;
            } else if (c != kEof) {
                url_.query.reset();
                if (!starts_with_windows_drive_letter(from_pointer())) {
                    shorten_path(url_);
                } else {
                    url_.path.clear();
                }
                state_ = State::Path;
                again();
            }
        } else {
            state_ = State::Path;
            again();
        }
        return std::nullopt;
    }

    Failure file_slash_state(char32_t c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            return std::nullopt;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
                url_.path.push_back(base_->path[0]);
            }
        }
        state_ = State::Path;
        again();
        return std::nullopt;
    }

    Failure file_host_state(char32_t c) {
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            again();
            if (is_windows_drive_letter(buffer_)) {
                // The buffer is kept: the path state takes it as the first segment.
                state_ = State::Path;
            } else if (buffer_.empty()) {
                url_.host = "";
                state_ = State::PathStart;
            } else {
                auto host = parse_host(buffer_, !special());
                if (!host) return host.error();
                if (*host == "localhost") host->clear();
                url_.host = std::move(*host);
                buffer_.clear();
                state_ = State::PathStart;
            }
        } else {
            append(c);
        }
        return std::nullopt;
    }

    Failure path_start_state(char32_t c) {
        if (special()) {
            state_ = State::Path;
            // The leading slash is consumed here; the path state would take it as the end of an
            // empty first segment and turn "/x" into "//x".
            if (c != '/' && c != '\\') again();
        } else if (c == '?') {
            url_.query = "";
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (c != kEof) {
            state_ = State::Path;
            if (c != '/') again();
        }
        return std::nullopt;
    }

    Failure path_state(char32_t c) {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
            if (is_double_dot_segment(buffer_)) {
                shorten_path(url_);
                // With no slash after the dots an empty last segment is added, so that "/a/b/.."
                // becomes "/a/" and not "/a".
                if (!slash) url_.path.emplace_back();
            } else if (is_single_dot_segment(buffer_) && !slash) {
                url_.path.emplace_back();
            } else if (!is_single_dot_segment(buffer_)) {
                // A drive letter counts only as the first segment. "C|" is stored as "C:", the
                // form shorten_path looks for.
                if (url_.scheme == "file" && url_.path.empty() &&
                    is_windows_drive_letter(buffer_)) {
                    buffer_[1] = ':';
                }
                url_.path.push_back(std::move(buffer_));
            }
            // Needed after the move above and also for dot segments, which are dropped without
            // being stored.
            buffer_.clear();
            if (c == '?') {
                url_.query = "";
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment = "";
                state_ = State::Fragment;
            }
        } else {
            append_encoded(buffer_, c, EncodeSet::Path);
        }
        return std::nullopt;
    }

    Failure opaque_path_state(char32_t c) {
        if (c == '?') {
            url_.query = "";
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (c == ' ') {
            // A space just before the query or fragment is encoded, so that it survives
            // a serialise and re-parse.
            const auto rest = remaining();
            const bool before_query_or_fragment = rest.starts_with(U"?") || rest.starts_with(U"#");
            url_.path[0] += before_query_or_fragment ? "%20" : " ";
        } else if (c != kEof) {
            append_encoded(url_.path[0], c, EncodeSet::C0Control);
        }
        return std::nullopt;
    }

    Failure query_state(char32_t c) {
        if (c == '#' || c == kEof) {
            // The set depends on the scheme: a "'" is escaped under special ones only. The
            // dereference relies on the rule that a state sets query before it switches to Query.
            percent_encode_append(*url_.query, buffer_,
                                  special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer_.clear();
            if (c == '#') {
                url_.fragment = "";
                state_ = State::Fragment;
            }
        } else {
            append(c);
        }
        return std::nullopt;
    }

    Failure fragment_state(char32_t c) {
        // Nothing ends a fragment but the end of input, so a further '#' is stored as plain text.
        // As with the query, the optional is set before this state is entered.
        if (c != kEof) append_encoded(*url_.fragment, c, EncodeSet::Fragment);
        return std::nullopt;
    }

    const Url* base_;
    std::u32string input_;
    std::ptrdiff_t pointer_ = 0;
    State state_ = State::SchemeStart;
    Url url_;
    bool special_ = false;
    // Shared by the states, so each must leave it empty when it hands over; the drive letter kept
    // by the file host state is the exception.
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

// A slash goes before each segment, so one empty segment gives "/" and no segments give "".
std::string path_text(const Url& url) {
    if (url.opaque_path) return url.path.empty() ? std::string() : url.path[0];
    std::string out;
    for (const auto& segment : url.path) {
        out += '/';
        out += segment;
    }
    return out;
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view input, const Url* base) {
    // Only a failed allocation becomes an error value; other exceptions pass through to the
    // caller.
    try {
        return Parser(input, base).run();
    } catch (const std::bad_alloc&) {
        return std::unexpected("out of memory");
    }
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string href(const Url& url) {
    std::string out = url.scheme + ":";
    if (url.host) {
        out += "//";
        // A password alone is enough for the '@' and is written as ":p@".
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += '@';
        }
        out += host(url);
    } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
        // Without it "/.//x" would read back as a host "x".
        out += "/.";
    }
    out += path_text(url);
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

std::string protocol(const Url& url) { return url.scheme + ":"; }

std::string host(const Url& url) {
    if (!url.host) return "";
    if (!url.port) return *url.host;
    // For a parsed URL the port is never the scheme's default, since the port state drops that.
    return *url.host + ":" + std::to_string(*url.port);
}

std::string hostname(const Url& url) { return url.host.value_or(""); }

std::string port(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

std::string pathname(const Url& url) { return path_text(url); }

std::string search(const Url& url) {
    return url.query && !url.query->empty() ? "?" + *url.query : "";
}

std::string hash(const Url& url) {
    return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
}

std::string origin(const Url& url) {
    if (url.scheme == "blob") {
        auto inner = parse_url(path_text(url));
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return origin(*inner);
        return "null";
    }
    // Spelled out instead of asking is_special_scheme, which includes "file"; a file URL answers
    // "null".
    if (url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
        url.scheme == "wss" || url.scheme == "ftp") {
        return url.scheme + "://" + host(url);
    }
    return "null";
}

}  // namespace ovela::url

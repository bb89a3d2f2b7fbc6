/*
 * Builds, writes and strictly reads the shared sign-in record. Reading streams the text through
 * RecordReader, which tracks nesting depth and keeps values of the top level only;
 * parse_shared_record then applies the version rule and the same text rules as new_shared_record.
 * The reader accepts an object with named members or an array whose positions follow the Field
 * order. Writing gives the object form and takes the record as it stands.
 */
#include "shared-signin/record.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "shared-signin/signin_dir.hpp"

namespace ovela::signin {

namespace {

// Bounds nesting inside ignored members too: the 128th open level passes, the 129th ends the
// parse.
constexpr std::size_t MAX_DEPTH = 128;

bool valid_user_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool valid_refresh_token(std::string_view token) {
    return token.size() >= 16 && token.size() <= 4096 && valid_token_chars(token);
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Unsigned, since a byte such as 0xC3 is negative in a signed char and would pass the test
        // for control characters below.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out += HEX[b >> 4];
                    out += HEX[b & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Reads a stored record strictly. Every event that does not fit the record's form answers false,
// which ends the parse without a record.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    // The order matters: the first four values index seen_ and are also the positions in the array
    // form, so [1,"id","token",5] maps element 0 to V and element 3 to UPDATED_AT.
    enum Field { V, USER_ID, REFRESH_TOKEN, UPDATED_AT, IGNORED };

    bool null() override { return scalar(Kind::Other, 0); }
    bool boolean(bool) override { return scalar(Kind::Other, 0); }
    bool number_integer(number_integer_t n) override { return scalar(Kind::Signed, n); }
    bool number_unsigned(number_unsigned_t n) override {
        // A value beyond int64 would turn negative in the cast, so it counts as Other: refused for
        // a known member, harmless in an ignored one.
        if (n > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return scalar(Kind::Other, 0);
        return scalar(Kind::Unsigned, static_cast<std::int64_t>(n));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other, 0); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& s) override {
        if (depth_ == 0) return false;
        // Deeper strings can only belong to an ignored member, since open refuses nesting
        // elsewhere.
        if (depth_ != 1) return true;
        // A fifth element ends the parse; the array form has no ignored positions.
        if (top_is_array_ && elements_ >= 4) return false;
        const Field f = current_field();
        if (f == IGNORED) return true;
        if (f == USER_ID) {
            user_id_ = s;
        } else if (f == REFRESH_TOKEN) {
            refresh_token_ = s;
        } else {
            return false;
        }
        return mark(f);
    }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (depth_ != 1) return true;
        if (k == "v") {
            member_ = V;
        } else if (k == "user_id") {
            member_ = USER_ID;
        } else if (k == "refresh_token") {
            member_ = REFRESH_TOKEN;
        } else if (k == "updated_at") {
            member_ = UPDATED_AT;
        } else {
            member_ = IGNORED;
            return true;
        }
        // A known name given twice ends the parse, since mark set seen_ when the first value
        // arrived; repeated unknown names are accepted.
        return !seen_[member_];
    }

    // Syntax errors arrive here and become a false answer from sax_parse rather than an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<SharedRecord> result() const {
        if (!complete_) return std::nullopt;
        if (!seen_[V] || !seen_[USER_ID] || !seen_[REFRESH_TOKEN]) return std::nullopt;
        SharedRecord r;
        r.v = v_;
        r.user_id = user_id_;
        r.refresh_token = refresh_token_;
        r.updated_at = seen_[UPDATED_AT] ? updated_at_ : 0;
        return r;
    }

  private:
    enum class Kind { Signed, Unsigned, Other };

    Field current_field() const {
        if (!top_is_array_) return member_;
        return elements_ < 4 ? static_cast<Field>(elements_) : IGNORED;
    }

    // Moving elements_ on here, after the value was accepted, makes current_field name the next
    // position.
    bool mark(Field f) {
        seen_[f] = true;
        if (top_is_array_) ++elements_;
        return true;
    }

    bool scalar(Kind kind, std::int64_t n) {
        if (depth_ == 0) return false;  // the value must be an object or an array
        if (depth_ != 1) return true;
        if (top_is_array_ && elements_ >= 4) return false;
        const Field f = current_field();
        if (f == IGNORED) return true;
        if (f == V) {
            // The range is tested before the cast: 257 would otherwise become 1 and pass as a
            // valid version. Signed means written with a minus sign, so -1 fails too.
            if (kind != Kind::Unsigned || n > 255) return false;
            v_ = static_cast<std::uint8_t>(n);
        } else if (f == UPDATED_AT) {
            // Negative times are accepted; fractions, booleans and null are not.
            if (kind == Kind::Other) return false;
            updated_at_ = n;
        } else {
            return false;  // a text member given a non-string
        }
        return mark(f);
    }

    // Called for both kinds of bracket; the first one fixes the record's form for the whole parse.
    bool open(bool array) {
        if (depth_ == 0) {
            top_is_array_ = array;
        } else if (depth_ == 1) {
            // A nested value is only allowed as an ignored member.
            if (top_is_array_ || member_ != IGNORED) return false;
        }
        return ++depth_ <= MAX_DEPTH;
    }

    bool close() {
        --depth_;
        if (depth_ == 0) {
            // Three elements suffice: [1,"id","token"] leaves updated_at unseen, and result fills
            // in 0.
            if (top_is_array_ && elements_ < 3) return false;
            complete_ = true;
        }
        return true;
    }

    std::size_t depth_ = 0;
    bool top_is_array_ = false;
    bool complete_ = false;
    Field member_ = IGNORED;
    std::size_t elements_ = 0;
    bool seen_[4] = {false, false, false, false};
    std::uint8_t v_ = 0;
    std::string user_id_;
    std::string refresh_token_;
    std::int64_t updated_at_ = 0;
};

}  // namespace

bool valid_token_chars(std::string_view text) {
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '/' ||
                        c == '=' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                              std::string_view refresh_token) {
    // The same text checks as in parse_shared_record, so what is made here can be read back once
    // written.
    if (!valid_user_id(user_id) || !valid_refresh_token(refresh_token)) return std::nullopt;
    SharedRecord r;
    r.v = 1;
    r.user_id = std::string(user_id);
    r.refresh_token = std::string(refresh_token);
    r.updated_at = now_ms();
    return r;
}

std::string shared_record_to_json(const SharedRecord& record) {
    std::string out;
    out.reserve(128);
    out += "{\"v\":";
    out += std::to_string(record.v);
    out += ",\"user_id\":";
    append_json_string(out, record.user_id);
    out += ",\"refresh_token\":";
    append_json_string(out, record.refresh_token);
    out += ",\"updated_at\":";
    out += std::to_string(record.updated_at);
    out += '}';
    return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // The reader would skip a byte-order mark; white space is all that may precede the value.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // It would also end the input at a NUL byte, accepting whatever follows; a raw NUL is
    // never valid JSON, inside a string or out.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    RecordReader reader;
    bool ok = false;
    try {
        // The final true asks for strict parsing: anything but white space after the value makes
        // it fail.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                       nlohmann::json::input_format_t::json, true);
    } catch (...) {
        // Exceptions, such as a failed allocation, also count as no record.
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    auto record = reader.result();
    // The reader checks only types and form, so a v of 2 or a 15-byte token gets this far and is
    // refused here.
    if (!record || record->v != 1 || !valid_user_id(record->user_id) ||
        !valid_refresh_token(record->refresh_token))
        return std::nullopt;
    return record;
}

}  // namespace ovela::signin

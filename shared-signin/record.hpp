#pragma once
// The shared sign-in record that every desktop shell of the platform on this machine reads and
// writes, and its stored JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovela::signin {

struct SharedRecord {
    std::uint8_t v = 1;           // format version; only 1 is a record
    std::string user_id;          // 1..64 bytes of A-Z a-z 0-9 _ -
    std::string refresh_token;    // 16..4096 bytes of the token alphabet
    std::int64_t updated_at = 0;  // Unix ms when made; 0 when a stored record lacks it
};

// True when every byte is one of A-Z a-z 0-9 + - . / = _ ~ (true for an empty text).
bool valid_token_chars(std::string_view text);

// A record with v 1 and updated_at = now_ms(), or nothing when either text breaks its rule.
// The texts are taken unchanged.
std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                              std::string_view refresh_token);

// {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}, compact, in that order.
std::string shared_record_to_json(const SharedRecord& record);

// Reads a stored text strictly (object or array form) and validates it. Anything that is not a
// valid record gives nothing; this never fails otherwise.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace ovela::signin

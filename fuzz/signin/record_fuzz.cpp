// Any stored text: the reader never crashes, and whatever record it accepts is valid and reads
// back the same from its own JSON form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared-signin/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ovela::signin::parse_shared_record(text);
    if (!record) return 0;
    if (record->v != 1 || record->user_id.empty() || record->user_id.size() > 64 ||
        record->refresh_token.size() < 16 || record->refresh_token.size() > 4096 ||
        !ovela::signin::valid_token_chars(record->refresh_token))
        std::abort();
    const auto again =
        ovela::signin::parse_shared_record(ovela::signin::shared_record_to_json(*record));
    if (!again || again->user_id != record->user_id ||
        again->refresh_token != record->refresh_token || again->updated_at != record->updated_at)
        std::abort();
    return 0;
}

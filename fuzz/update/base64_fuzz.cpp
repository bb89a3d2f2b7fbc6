// The fast decoder against a plain one that follows the rules byte by byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "src/main/base64.hpp"

namespace {

// "TWE=" gives 19, 22 and 4: after two characters 1238 >> 4 is 77, 'M'; after three 79236 >> 2 is
// 19809, which modulo 256 is 97, 'a'. Bits left over at the end are dropped, and nothing after the
// first '=' is examined.
std::optional<std::string> reference(std::string_view data) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint64_t buffer = 0;
    int count = 0;
    for (char c : data) {
        if (c == '=') break;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        // strchr also finds the terminating NUL, which would make a zero byte count as digit 64.
        const char* at = c == '\0' ? nullptr : std::strchr(alphabet, c);
        if (at == nullptr) return std::nullopt;
        buffer = (buffer << 6) + static_cast<std::uint64_t>(at - alphabet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((buffer >> count) % 256);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto got = ovela::shell::decode_base64(text);
    const auto want = reference(text);
    // Comparing the verdicts first lets the next two checks look at one result for both decoders.
    if (got.has_value() != want.has_value()) std::abort();
    if (got.has_value() && *got != *want) std::abort();
    if (!got.has_value() && got.error() != "bad base64") std::abort();
    return 0;
}

// Any start address: the path always stays on the origin ("/" first, never "//"), and the
// percent-encoded forms hold only unreserved bytes and escapes that decode back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared-signin/src/url/handoff.hpp"

namespace {

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Lower-case digits answer -1 on purpose of the check: an escape such as "%2f" makes decode abort,
// so the encoder is held to upper case.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict inverse: a byte that is neither unreserved nor the start of a complete escape aborts
// instead of being copied.
std::string decode(const std::string& encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (unreserved(c)) {
            out += c;
            continue;
        }
        if (c != '%' || i + 2 >= encoded.size() || hex(encoded[i + 1]) < 0 ||
            hex(encoded[i + 2]) < 0)
            std::abort();
        out += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
        i += 2;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = ovela::signin::next_path(text);
    // A second slash matters because a browser reads "//host" as another host, not as a path.
    if (path.empty() || path[0] != '/' || (path.size() >= 2 && path[1] == '/')) std::abort();
    const std::string encoded = ovela::signin::percent_encode(text);
    if (decode(encoded) != text) std::abort();
    const std::string url = ovela::signin::session_url("https://h", text, path);
    // The same text goes in raw, so any '#' or space in it must come out escaped; a bare '#' would
    // start the fragment and cut off what follows.
    if (url.find('#') != std::string::npos || url.find(' ') != std::string::npos) std::abort();
    return 0;
}

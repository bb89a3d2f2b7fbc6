// Any text: percent_encode keeps exactly the bytes A-Z a-z 0-9 "-" "." "_" "~" and writes every
// other byte as "%" and two upper-case hex digits, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared-signin/src/url/handoff.hpp"

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string expected;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (unreserved(c)) {
            expected.push_back(static_cast<char>(c));
        } else {
            expected.push_back('%');
            expected.push_back(HEX[c >> 4]);
            expected.push_back(HEX[c & 0xF]);
        }
    }
    if (ovela::signin::percent_encode(text) != expected) std::abort();
    return 0;
}

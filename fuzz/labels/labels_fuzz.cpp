// Any wished-for window label: the label kept is never empty, holds at most 48 of the
// characters A-Z a-z 0-9 "_" "-", keeps those of the wish in order, and is "ovela-game" exactly
// when the wish has none of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "src/main/further_windows.hpp"

namespace {

bool label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view wish(reinterpret_cast<const char*>(data), size);
    const std::string label = ovela::shell::sanitize_window_label(wish);

    std::string expected;
    for (char c : wish) {
        if (expected.size() == 48) break;
        if (label_char(c)) expected.push_back(c);
    }
    if (expected.empty()) expected = "ovela-game";

    require(!label.empty() && label.size() <= 48);
    for (char c : label) require(label_char(c));
    require(label == expected);
    // A label already kept is kept as it is.
    require(ovela::shell::sanitize_window_label(label) == label);
    return 0;
}

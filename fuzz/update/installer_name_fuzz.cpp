// Whatever the page sends, an accepted name is a plain file name of the allowed characters
// with a known ending, and sanitising it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/main/installer_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovela::shell;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = sanitize_installer_name(text);
    if (!name) {
        if (name.error() != "bad installer name" && name.error() != "unsupported installer kind")
            std::abort();
        return 0;
    }
    const std::string& n = *name;
    if (n.empty() || n.size() > 128) std::abort();
    if (n.find_first_of("/\\") != std::string::npos) std::abort();
    if (n.front() == '.' || n.back() == '.') std::abort();
    for (char c : n) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) std::abort();
    }
    bool known = false;
    for (auto kind : INSTALLER_KINDS) known = known || ascii_lower(n).ends_with(kind);
    if (!known) std::abort();
    const auto again = sanitize_installer_name(n);
    if (!again || *again != n) std::abort();
    return 0;
}

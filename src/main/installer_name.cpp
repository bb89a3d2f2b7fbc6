#include "src/main/installer_name.hpp"

#include <algorithm>

namespace ovela::shell {
namespace {

constexpr std::size_t MAX_NAME_BYTES = 128;

bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

InstallerKind installer_kind(std::string_view file_name) {
    const std::string name = ascii_lower(file_name);
    if (name.ends_with(".exe") || name.ends_with(".msi")) return InstallerKind::Cmd;
    if (name.ends_with(".appimage")) return InstallerKind::Direct;
    return InstallerKind::XdgOpen;
}

std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename) {
    if (auto cut = filename.find_last_of("/\\"); cut != std::string_view::npos)
        filename.remove_prefix(cut + 1);

    std::string name;
    name.reserve(filename.size());
    // Bytes of non-ASCII characters are all >= 0x80, so they fall out here with the rest.
    std::copy_if(filename.begin(), filename.end(), std::back_inserter(name), allowed);

    const auto first = name.find_first_not_of('.');
    if (first == std::string::npos) return std::unexpected(std::string("bad installer name"));
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.size() > MAX_NAME_BYTES) return std::unexpected(std::string("bad installer name"));

    const std::string lower = ascii_lower(name);
    const bool known = std::ranges::any_of(
        INSTALLER_KINDS, [&](std::string_view kind) { return lower.ends_with(kind); });
    if (!known) return std::unexpected(std::string("unsupported installer kind"));
    return name;
}

}  // namespace ovela::shell

#pragma once
// The installer's file name as the page proposes it, cut down to a plain name that is safe to
// create in the update folder and whose ending says how the installer is started.
#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace ovela::shell {

// Accepted endings, tried in this order (compared in lower case).
inline constexpr std::array<std::string_view, 4> INSTALLER_KINDS = {".exe", ".msi", ".appimage",
                                                                    ".deb"};

// The last part of filename (after its last "/" or "\"), reduced to A-Z a-z 0-9 "-" "." "_",
// with leading and trailing dots removed, in its own case. Fails with "bad installer name"
// (empty or longer than 128 bytes) or "unsupported installer kind".
std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename);

// A copy with the ASCII letters lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);

// How an installer is started: through `cmd` (".exe", ".msi"), as the file itself
// (".appimage") or through `xdg-open` (anything else).
enum class InstallerKind { Cmd, Direct, XdgOpen };

// The kind that the lower-cased ending of the file name names.
InstallerKind installer_kind(std::string_view file_name);

}  // namespace ovela::shell

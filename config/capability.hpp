#pragma once
// The app's one capability and the command table resolved from it, which the layer's command
// gate reads for every call.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/manifests.hpp"
#include "url/pattern.hpp"

namespace ovela::config {

struct Capability {
    std::vector<std::string> windows;      // label globs
    std::vector<std::string> webviews;     // label globs
    bool local = true;                     // pages served from the built-in assets
    std::vector<std::string> remote_urls;  // URL pattern texts
    std::vector<std::string> permissions;  // permission or set references
};

// windows "main", "ovela-battle-*", "private-*"; local pages; app_origin(), the sibling host and
// any host under the platform's domain; core:default and the app's twenty allow- permissions.
Capability app_capability();

struct GrantContext {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string pattern_text;                        // Remote only
    std::shared_ptr<const url::UrlPattern> pattern;  // Remote only; one per distinct text
};

struct CommandGrant {
    GrantContext context;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<std::uint64_t> scope;
};

struct ResolvedScope {
    std::vector<std::string> allow;  // JSON texts
    std::vector<std::string> deny;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandTable {
    GrantMap allowed_commands;  // "tts_speak", "plugin:window|inner_size", ...
    GrantMap denied_commands;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope, std::less<>> global_scopes;
};

// The layer's commands are keyed "plugin:" + manifest key after "core:" + "|" + command; the
// app's commands by their plain names. The error names what failed (an unknown permission, a
// URL pattern that does not compile).
std::expected<CommandTable, std::string> resolve_capability(const ManifestTable& manifests,
                                                            const Capability& capability);

// The value, or the process ends with "called `Result::unwrap()` on an `Err` value" on stderr.
CommandTable unwrap_command_table(std::expected<CommandTable, std::string> resolved);

}  // namespace ovela::config

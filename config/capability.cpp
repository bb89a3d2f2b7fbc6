#include "config/capability.hpp"

#include <cstdio>
#include <cstdlib>

#include "config/settings.hpp"

namespace ovela::config {
namespace {

// "core:window" -> "plugin:window|"; the app's own commands carry no prefix.
std::expected<std::string, std::string> command_prefix(std::string_view manifest_key) {
    if (manifest_key == APP_MANIFEST) return std::string();
    constexpr std::string_view core = "core:";
    if (manifest_key.substr(0, core.size()) == core)
        return "plugin:" + std::string(manifest_key.substr(core.size())) + "|";
    if (manifest_key == "core") return std::string("plugin:core|");
    return std::unexpected("unknown permission manifest: " + std::string(manifest_key));
}

// The prefix of each command comes from the manifest that lists it; a set such as core:default
// spans several, so every member is resolved on its own.
std::expected<void, std::string> collect(const ManifestTable& manifests, std::string_view reference,
                                         std::vector<std::string>& allowed,
                                         std::vector<std::string>& denied, int depth) {
    if (depth > 16)
        return std::unexpected("permission set nests too deeply: " + std::string(reference));
    const std::string_view key = manifest_of(reference);
    const PermissionManifest* manifest = find_manifest(manifests, key);
    if (manifest == nullptr)
        return std::unexpected("unknown permission manifest: " + std::string(reference));
    const std::string_view id = reference.find(':') == std::string_view::npos
                                    ? reference
                                    : reference.substr(key.size() + 1);
    const PermissionSet* set = nullptr;
    if (find_permission(*manifest, id) == nullptr) {
        if (id == "default" && manifest->default_set) set = &*manifest->default_set;
        for (const PermissionSet& candidate : manifest->sets) {
            if (candidate.identifier == id) set = &candidate;
        }
    }
    if (set != nullptr) {
        for (const std::string& member : set->permissions) {
            const std::string qualified =
                member.find(':') == std::string::npos && key != APP_MANIFEST
                    ? std::string(key) + ":" + member
                    : member;
            if (auto done = collect(manifests, qualified, allowed, denied, depth + 1); !done)
                return done;
        }
        return {};
    }
    auto resolved = resolve_permission(manifests, reference);
    if (!resolved) return std::unexpected(resolved.error());
    auto prefix = command_prefix(key);
    if (!prefix) return std::unexpected(prefix.error());
    for (const std::string& command : resolved->allow) allowed.push_back(*prefix + command);
    for (const std::string& command : resolved->deny) denied.push_back(*prefix + command);
    return {};
}

}  // namespace

Capability app_capability() {
    const BuildSettings& settings = build_settings();
    Capability capability;
    capability.windows = {"main", "ovela-battle-*", "private-*"};
    capability.local = true;
    capability.remote_urls = {app_origin(), "https://" + settings.sibling_host,
                              "https://*." + settings.platform_domain};
    capability.permissions.push_back("core:default");
    for (std::string_view command : app_command_names())
        capability.permissions.push_back(allow_id(command));
    return capability;
}

std::expected<CommandTable, std::string> resolve_capability(const ManifestTable& manifests,
                                                            const Capability& capability) {
    std::vector<GrantContext> contexts;
    if (capability.local) contexts.push_back({GrantContext::Kind::Local, "", nullptr});
    for (const std::string& text : capability.remote_urls) {
        auto compiled = url::compile_url_pattern(text);
        if (!compiled) return std::unexpected(compiled.error());
        contexts.push_back({GrantContext::Kind::Remote, text,
                            std::make_shared<const url::UrlPattern>(std::move(*compiled))});
    }

    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    for (const std::string& reference : capability.permissions) {
        if (auto done = collect(manifests, reference, allowed, denied, 0); !done)
            return std::unexpected(done.error());
    }

    CommandTable table;
    auto grant_all = [&](GrantMap& map, const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            auto [it, fresh] = map.try_emplace(command);
            if (!fresh) continue;  // one capability grants a command once
            for (const GrantContext& context : contexts)
                it->second.push_back(
                    {context, capability.windows, capability.webviews, std::nullopt});
        }
    };
    grant_all(table.allowed_commands, allowed);
    grant_all(table.denied_commands, denied);
    return table;
}

CommandTable unwrap_command_table(std::expected<CommandTable, std::string> resolved) {
    if (!resolved) {
        const std::string line =
            "called `Result::unwrap()` on an `Err` value: " + resolved.error() + "\n";
        std::fputs(line.c_str(), stderr);
        std::abort();
    }
    return std::move(*resolved);
}

}  // namespace ovela::config

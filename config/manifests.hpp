#pragma once
// Permission manifests: for each group of commands, the permissions a capability may grant.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovela::config {

inline constexpr std::string_view APP_MANIFEST = "__app-acl__";

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // identifiers, in the given order
};

struct PermissionManifest {
    std::string key;
    std::optional<PermissionSet> default_set;
    std::vector<Permission> permissions;  // ordered by identifier
    std::vector<PermissionSet> sets;
};

// Ordered by key.
using ManifestTable = std::vector<PermissionManifest>;

// "allow-" / "deny-" + command with every "_" written as "-".
// The app's twenty commands, in the order of its manifest.
std::span<const std::string_view> app_command_names();

std::string allow_id(std::string_view command);
std::string deny_id(std::string_view command);

// The app's manifest and the layer's ten, in key order.
ManifestTable build_manifests();

const PermissionManifest* find_manifest(const ManifestTable& table, std::string_view key);
const Permission* find_permission(const PermissionManifest& manifest, std::string_view id);

// A reference names a permission or a set: "allow-tts-speak" (the app's manifest),
// "core:window:allow-title", "core:default" (a manifest's default set).
struct ResolvedPermissions {
    std::vector<std::string> allow;  // commands, first-seen order, each once
    std::vector<std::string> deny;
};
// Replaces sets by what they stand for, recursively; the error names an unknown reference.
// Commands are given as the manifest names them, without any plug-in prefix.
std::expected<ResolvedPermissions, std::string> resolve_permission(const ManifestTable& table,
                                                                   std::string_view reference);

// The manifest key a reference belongs to ("core:window" for "core:window:allow-title").
std::string_view manifest_of(std::string_view reference);

}  // namespace ovela::config

/*
 * Builds the permission table and pins its contents: the manifests and their sizes, the allow/deny
 * pairing, the naming of identifiers and the commands that references resolve to. The checks build
 * on each other: pairing and sort order make the positions in the app manifest predictable, and
 * references are resolved through the same table. The counts are exact, so adding or removing a
 * command means updating the numbers here too.
 */
#include "config/manifests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ovela::config {
namespace {

class Manifests : public ::testing::Test {
  protected:
    // GoogleTest constructs a new fixture object for each test, so the table is rebuilt each time
    // and no test sees another's changes.
    ManifestTable table = build_manifests();
};

TEST_F(Manifests, ElevenInKeyOrderWith366Permissions) {
    // Byte order puts "__app-acl__" first, since '_' sorts before 'c', and "core" ahead of the
    // longer keys it begins. Comparing whole vectors checks order as well as counts.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"__app-acl__", 40}, {"core", 0},          {"core:app", 30},    {"core:event", 8},
        {"core:image", 10},  {"core:menu", 44},    {"core:path", 16},   {"core:resources", 2},
        {"core:tray", 24},   {"core:webview", 36}, {"core:window", 156}};
    std::vector<std::pair<std::string, std::size_t>> actual;
    std::size_t total = 0;
    for (const PermissionManifest& manifest : table) {
        actual.emplace_back(manifest.key, manifest.permissions.size());
        total += manifest.permissions.size();
        EXPECT_TRUE(manifest.sets.empty()) << manifest.key;
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(total, 366u);
}

TEST_F(Manifests, EveryCommandHasItsAllowAndDenyPair) {
    for (const PermissionManifest& manifest : table) {
        // Declared inside the loop, so an allow in one manifest cannot be matched by a deny in
        // another.
        std::set<std::string> allowed, denied;
        for (const Permission& permission : manifest.permissions) {
            SCOPED_TRACE(manifest.key + " " + permission.identifier);
            // Exactly one command, allowed or denied, named by the identifier.
            ASSERT_EQ(permission.allow.size() + permission.deny.size(), 1u);
            // The assertion above leaves exactly one of the two lists filled, which makes index 0
            // of the chosen list valid.
            const bool allows = !permission.allow.empty();
            const std::string& command = allows ? permission.allow[0] : permission.deny[0];
            EXPECT_EQ(permission.identifier, allows ? allow_id(command) : deny_id(command));
            (allows ? allowed : denied).insert(command);
        }
        EXPECT_EQ(allowed, denied) << manifest.key;
        EXPECT_TRUE(std::is_sorted(
            manifest.permissions.begin(), manifest.permissions.end(),
            [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; }))
            << manifest.key;
    }
}

TEST_F(Manifests, NamingRule) {
    // The rule is a prefix plus the command with each underscore turned into a hyphen; a name
    // without underscores only gains the prefix.
    EXPECT_EQ(allow_id("ovela_signin_forget_here"), "allow-ovela-signin-forget-here");
    EXPECT_EQ(deny_id("tts_speak"), "deny-tts-speak");
    EXPECT_EQ(allow_id("set_as_windows_menu_for_nsapp"), "allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(allow_id("name"), "allow-name");
}

TEST_F(Manifests, AppManifestPermissionsAreOwnCommandOnly) {
    const PermissionManifest* app = find_manifest(table, APP_MANIFEST);
    ASSERT_NE(app, nullptr);
    // With no default set here, "__app-acl__:default" has nothing to resolve to, and the last test
    // expects it to be refused.
    EXPECT_FALSE(app->default_set.has_value());

    const Permission* deny = find_permission(*app, "deny-tts-speak");
    ASSERT_NE(deny, nullptr);
    EXPECT_EQ(deny->deny, std::vector<std::string>{"tts_speak"});
    EXPECT_TRUE(deny->allow.empty());

    const Permission* here = find_permission(*app, "allow-ovela-signin-forget-here");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->allow, std::vector<std::string>{"ovela_signin_forget_here"});

    // allow- identifiers first, then deny-.
    const auto first_deny =
        std::find_if(app->permissions.begin(), app->permissions.end(),
                     [](const Permission& p) { return p.identifier.starts_with("deny-"); });
    // Half of the manifest's 40 permissions: indexes 0 to 19 allow and 20 to 39 deny, so index 19
    // below is the last allow.
    EXPECT_EQ(first_deny - app->permissions.begin(), 20);
    EXPECT_EQ(app->permissions.front().identifier, "allow-ovela-app-ready");
    EXPECT_EQ(app->permissions[19].identifier, "allow-vesk-set-options");
    EXPECT_EQ(app->permissions.back().identifier, "deny-vesk-set-options");

    // One letter short of an existing identifier: lookup must match the whole name, not a prefix.
    EXPECT_EQ(find_permission(*app, "allow-ovela-signin-forget-her"), nullptr);
}

TEST_F(Manifests, CoreDefaultResolvesToNinetyTwoCommands) {
    const std::vector<std::pair<std::string, std::size_t>> defaults = {
        {"core:app", 8},   {"core:event", 4},   {"core:image", 5},
        {"core:menu", 22}, {"core:path", 8},    {"core:resources", 1},
        {"core:tray", 12}, {"core:webview", 4}, {"core:window", 28}};
    std::size_t sum = 0;
    for (const auto& [key, count] : defaults) {
        auto resolved = resolve_permission(table, key + ":default");
        // The streamed error() is evaluated only if the assertion fails, so it is not read from a
        // result that holds a value.
        ASSERT_TRUE(resolved.has_value()) << key << ": " << resolved.error();
        EXPECT_EQ(resolved->allow.size(), count) << key;
        EXPECT_TRUE(resolved->deny.empty());
        sum += count;
    }
    auto core = resolve_permission(table, "core:default");
    ASSERT_TRUE(core.has_value()) << core.error();
    // The nine sets share command names ("new", "set_icon", ...): 92 grants, fewer names.
    EXPECT_EQ(sum, 92u);
    EXPECT_EQ(find_manifest(table, "core")->default_set->permissions.size(), 9u);

    auto window = resolve_permission(table, "core:window:default");
    const auto& w = window->allow;
    EXPECT_NE(std::find(w.begin(), w.end(), "internal_toggle_maximize"), w.end());
    // std::find compares whole strings, so "internal_toggle_maximize" in the list does not count
    // as "maximize".
    for (const char* absent : {"close", "set_size", "maximize", "create", "show", "hide"})
        EXPECT_EQ(std::find(w.begin(), w.end(), absent), w.end()) << absent;
    auto app = resolve_permission(table, "core:app:default");
    EXPECT_NE(std::find(app->allow.begin(), app->allow.end(), "layer_version"), app->allow.end());
}

TEST_F(Manifests, ResolvingReferences) {
    // A reference without a manifest key reaches the app's own commands.
    auto speak = resolve_permission(table, "allow-tts-speak");
    ASSERT_TRUE(speak.has_value());
    EXPECT_EQ(speak->allow, std::vector<std::string>{"tts_speak"});
    // The manifest key contains a colon itself: "core:window" is the key and "allow-title" the
    // identifier.
    auto qualified = resolve_permission(table, "core:window:allow-title");
    ASSERT_TRUE(qualified.has_value());
    EXPECT_EQ(qualified->allow, std::vector<std::string>{"title"});
    // Among these are an unknown identifier in a known manifest, an unknown manifest, and a key
    // with nothing after its last colon.
    for (const char* unknown : {"allow-tts-shout", "core:window:allow-fly", "core:nothing:default",
                                "__app-acl__:default", "", "core:window:"})
        EXPECT_FALSE(resolve_permission(table, unknown).has_value()) << unknown;
}

}  // namespace
}  // namespace ovela::config

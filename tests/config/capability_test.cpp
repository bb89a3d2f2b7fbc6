/*
 * Checks the command table that the application context carries, by name and by grant, and then
 * how resolving reacts to a changed capability. The fixture's tests read one context that is built
 * once for the suite, so none of them may change it. The remaining tests each alter their own copy
 * of the capability and resolve it against newly built manifests: an unknown permission gives an
 * error, a deny permission fills the denied table, and a bad address pattern ends the program once
 * the result is unwrapped.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/app_context.hpp"
#include "config/settings.hpp"

namespace ovela::config {
namespace {

class ResolvedTable : public ::testing::Test {
  protected:
    // googletest runs this once before the suite's first test and the matching teardown once after
    // its last, so the context lives on the heap between them.
    static void SetUpTestSuite() { context = new AppContext(app_context()); }
    static void TearDownTestSuite() { delete context; }
    static AppContext* context;
};
// Null until the suite is set up; a static member like this needs its one definition outside the
// class.
AppContext* ResolvedTable::context = nullptr;

TEST_F(ResolvedTable, OneHundredTwelveNamesByPlugin) {
    const GrantMap& allowed = context->commands->allowed_commands;
    EXPECT_EQ(allowed.size(), 112u);
    // Counts names by the plugin between "plugin:" and "|"; names without that prefix are counted
    // under the empty key.
    std::map<std::string, std::size_t> by_plugin;
    for (const auto& [name, grants] : allowed) {
        if (!name.starts_with("plugin:")) {
            ++by_plugin[""];
            continue;
        }
        const auto bar = name.find('|');
        // Without a bar the length computed below would be meaningless, so the test stops here.
        ASSERT_NE(bar, std::string::npos) << name;
        // The prefix "plugin:" is 7 characters long. In "plugin:window|inner_size" the bar is at
        // 13, so 6 characters from position 7 give "window".
        ++by_plugin[name.substr(7, bar - 7)];
    }
    // The counts add up to the 112 names checked above, so a command moved from one plugin to
    // another shows here even though the total stays the same.
    const std::map<std::string, std::size_t> expected = {
        {"", 20},    {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},
        {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
    EXPECT_EQ(by_plugin, expected);
    for (const char* name :
         {"tts_speak", "vesk_devtools", "ovela_signin_forget_here", "plugin:window|inner_size",
          "plugin:app|layer_version", "plugin:event|listen",
          "plugin:webview|internal_toggle_devtools", "plugin:window|internal_toggle_maximize"})
        EXPECT_TRUE(allowed.contains(name)) << name;
    // None of these may be granted. Lookup is by exact name: "TTS_SPEAK" is absent although
    // "tts_speak" is present.
    for (const char* name :
         {"plugin:window|close", "plugin:window|set_size", "plugin:webview|print",
          "plugin:app|app_hide", "ovela_gate", "TTS_SPEAK", "plugin:core|default"})
        EXPECT_FALSE(allowed.contains(name)) << name;
}

TEST_F(ResolvedTable, EveryNameHasTheSameFourGrants) {
    const std::vector<std::string> windows = {"main", "ovela-battle-*", "private-*"};
    const std::string domain = build_settings().platform_domain;
    // The order matters: the grant at index i is compared with the pattern at i - 1, because index
    // 0 is the local grant and has no pattern.
    const std::vector<std::string> patterns = {
        app_origin(), "https://" + build_settings().sibling_host, "https://*." + domain};
    std::size_t grants_total = 0, window_patterns = 0, url_patterns = 0;
    for (const auto& [name, grants] : context->commands->allowed_commands) {
        SCOPED_TRACE(name);
        // The checks below index up to 3, so a shorter list has to stop the test.
        ASSERT_EQ(grants.size(), 4u);
        EXPECT_EQ(grants[0].context.kind, GrantContext::Kind::Local);
        EXPECT_EQ(grants[0].context.pattern, nullptr);
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(grants[i].context.kind, GrantContext::Kind::Remote);
            EXPECT_EQ(grants[i].context.pattern_text, patterns[i - 1]);
            // The compiled pattern is read on the next line, so a null one must end the test
            // first.
            ASSERT_NE(grants[i].context.pattern, nullptr);
            EXPECT_EQ(grants[i].context.pattern->text, patterns[i - 1]);
            ++url_patterns;
        }
        for (const CommandGrant& grant : grants) {
            EXPECT_EQ(grant.windows, windows);
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_FALSE(grant.scope.has_value());
            window_patterns += grant.windows.size();
        }
        grants_total += grants.size();
    }
    // 112 names with 4 grants each make 448; 3 window patterns per grant make 1344, and 3 remote
    // grants per name make 336 address patterns.
    EXPECT_EQ(grants_total, 448u);
    EXPECT_EQ(window_patterns, 1344u);
    EXPECT_EQ(url_patterns, 336u);
    EXPECT_TRUE(context->commands->denied_commands.empty());
    EXPECT_TRUE(context->commands->command_scopes.empty());
    EXPECT_TRUE(context->commands->global_scopes.empty());
}

TEST_F(ResolvedTable, ContextCarriesTheRest) {
    EXPECT_EQ(context->identity.product_name, "Ovela-lexmora");
    EXPECT_EQ(context->default_window_icon.width, 16u);
    EXPECT_EQ(context->default_window_icon.height, 16u);
    EXPECT_EQ(context->default_window_icon.rgba.size(), 1024u);
    ASSERT_NE(context->manifests, nullptr);
    EXPECT_EQ(context->manifests->size(), 11u);
    EXPECT_EQ(load_asset(context->assets, "/index.html")->size(), 472u);
    // Copies of the context share one table.
    const AppContext copy = *context;
    // Compares the pointers, not the contents: copying the context must not duplicate the table.
    EXPECT_EQ(copy.commands.get(), context->commands.get());
}

TEST(Capability, UnknownPermissionIsAnError) {
    Capability capability = app_capability();
    capability.permissions.push_back("allow-tts-shout");
    auto resolved = resolve_capability(build_manifests(), capability);
    ASSERT_FALSE(resolved.has_value());
    // The error has to name the permission that was not found, so that a mistyped entry can be
    // traced.
    EXPECT_NE(resolved.error().find("allow-tts-shout"), std::string::npos);
}

TEST(Capability, DenyPermissionFillsTheDeniedTable) {
    Capability capability = app_capability();
    // The deny entry is added to the permissions already there, and it alone must account for the
    // single denied command.
    capability.permissions.push_back("deny-tts-speak");
    auto resolved = resolve_capability(build_manifests(), capability);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    ASSERT_EQ(resolved->denied_commands.size(), 1u);
    EXPECT_TRUE(resolved->denied_commands.contains("tts_speak"));
}

TEST(CapabilityDeathTest, PatternThatDoesNotCompileStopsTheProgram) {
    Capability capability = app_capability();
    capability.remote_urls.push_back("https://(?<x>a).example");
    // The statement runs in a child process, so its end does not take the other tests along. The
    // expected text is a regular expression matched against the child's standard error, hence the
    // escaped parentheses.
    EXPECT_DEATH(unwrap_command_table(resolve_capability(build_manifests(), capability)),
                 "called `Result::unwrap\\(\\)` on an `Err` value");
}

}  // namespace
}  // namespace ovela::config

/*
 * Pins the identity and configuration values built into the program, and tests the parser for
 * semantic version strings. The expected values are written out here, so a deliberate change to
 * the build's values has to be made in these tests too. The icon test also looks at the disk and
 * needs the source tree to be present where the tests run.
 */
#include "config/identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace ovela::config {
namespace {

TEST(Identity, CarriesTheBuildsValues) {
    const AppIdentity& identity = app_identity();
    EXPECT_EQ(identity.product_name, "Ovela-lexmora");
    // The package name equals the product name, capital and hyphen included; the program name at
    // the end of this test is lower case with an underscore instead.
    EXPECT_EQ(identity.package_name, identity.product_name);
    EXPECT_EQ(identity.version, "1.1.0");
    // The parsed parts must agree with the version text above: "1.1.0" gives 1, 1 and 0, with no
    // pre-release and no build part.
    EXPECT_EQ(identity.semantic_version.major, 1u);
    EXPECT_EQ(identity.semantic_version.minor, 1u);
    EXPECT_EQ(identity.semantic_version.patch, 0u);
    EXPECT_TRUE(identity.semantic_version.pre_release.empty());
    EXPECT_TRUE(identity.semantic_version.build.empty());
    EXPECT_EQ(identity.identifier, "io.ovela.desktop.lexmora");
    EXPECT_FALSE(identity.publisher.has_value());
    EXPECT_EQ(identity.authors, "Ovela");
    // The dash is U+2014 (E2 80 94) with one blank on each side.
    EXPECT_EQ(identity.description, "Ovela desktop standalone \xE2\x80\x94 lexmora");
    EXPECT_EQ(identity.program_name, "ovela_lexmora");
}

TEST(Identity, ConfigurationValuesAsBuilt) {
    const AppConfigValues& values = app_config_values();
    EXPECT_TRUE(values.page_api_object);
    EXPECT_FALSE(values.freeze_prototype);
    // Checks that no policy is set at all, which is different from one set to an empty text.
    EXPECT_FALSE(values.content_security_policy.has_value());
    EXPECT_FALSE(values.dev_content_security_policy.has_value());
    EXPECT_TRUE(values.declared_windows.empty());
    EXPECT_EQ(values.local_pages_folder, "../dist-stub");
    EXPECT_FALSE(values.dev_server_address.has_value());
    EXPECT_FALSE(values.tray_icon);
    EXPECT_TRUE(values.plugins.empty());
    // Passes only if none of the six values is set.
    EXPECT_FALSE(values.publisher || values.copyright || values.category || values.homepage ||
                 values.short_description || values.long_description);
}

TEST(Identity, InstallerIconsAreAbsoluteExistingFilesInOrder) {
    const auto& icons = app_config_values().installer_icons;
    const std::string folder = std::string(OVELA_SOURCE_DIR) + "/desktop-icons/";
    const std::vector<std::string> expected = {folder + "32x32.png", folder + "128x128.png",
                                               folder + "128x128@2x.png", folder + "icon.png",
                                               folder + "icon.ico"};
    // Comparing the vectors checks number and order as well as the paths, so an added or moved
    // icon fails here.
    EXPECT_EQ(icons, expected);
    for (const std::string& path : icons) {
        EXPECT_EQ(path.front(), '/');
        // A folder of the same name would not pass, as it would with a plain check for existence.
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
}

// One input with its expected outcome. The last two fields count the dot-separated identifiers of
// the pre-release and build parts: "rc.1+build.5" gives 2 and 2, while "alpha-1" is a single
// identifier. For an invalid text the numbers are not looked at.
struct VersionCase {
    const char* text;
    bool valid;
    std::uint64_t major, minor, patch;
    std::size_t pre, build;
};

TEST(Identity, SemanticVersionParsing) {
    // The cases sit in pairs around the limits. 18446744073709551615 is the largest 64-bit number
    // and is accepted; one more is refused instead of wrapping to 0. A leading zero is refused in
    // a core number and in a numeric pre-release identifier, and an empty identifier is refused
    // wherever it stands.
    const VersionCase cases[] = {
        {"1.1.0", true, 1, 1, 0, 0, 0},
        {"0.0.0", true, 0, 0, 0, 0, 0},
        {"10.20.30-rc.1+build.5", true, 10, 20, 30, 2, 2},
        {"1.0.0-alpha-1", true, 1, 0, 0, 1, 0},
        {"1.0.0+001", true, 1, 0, 0, 0, 1},  // build metadata may have leading zeros
        {"18446744073709551615.0.0", true, 18446744073709551615u, 0, 0, 0, 0},
        {"18446744073709551616.0.0", false, 0, 0, 0, 0, 0},
        {"1.1", false, 0, 0, 0, 0, 0},
        {"1.1.0.13", false, 0, 0, 0, 0, 0},
        {"01.1.0", false, 0, 0, 0, 0, 0},
        {"1.1.0-01", false, 0, 0, 0, 0, 0},
        {"1.1.0-", false, 0, 0, 0, 0, 0},
        {"1.1.0-a..b", false, 0, 0, 0, 0, 0},
        {"1.1.0+", false, 0, 0, 0, 0, 0},
        {"1.1.x", false, 0, 0, 0, 0, 0},
        {"v1.1.0", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_semantic_version(c.text);
        // A mismatch ends the whole test, not just this case, because the result is dereferenced
        // below; the trace then names the text that failed.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(parsed->major, c.major);
        EXPECT_EQ(parsed->minor, c.minor);
        EXPECT_EQ(parsed->patch, c.patch);
        EXPECT_EQ(parsed->pre_release.size(), c.pre);
        EXPECT_EQ(parsed->build.size(), c.build);
    }
}

}  // namespace
}  // namespace ovela::config

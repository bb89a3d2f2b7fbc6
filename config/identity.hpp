#pragma once
// The identity of the build and the configuration values fixed with it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovela::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty when none
    std::vector<std::string> build;        // build metadata identifiers, empty when none
};

// Semantic Versioning 2.0.0; the error says why text is no version.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct AppIdentity {
    std::string product_name;
    std::string version;
    SemanticVersion semantic_version;
    std::string identifier;
    std::optional<std::string> publisher;
    std::string package_name;
    std::string authors;
    std::string description;
    std::string program_name;
};

struct DiskImageLayout {
    std::uint32_t window_width = 660, window_height = 400;
    std::uint32_t app_x = 180, app_y = 170;
    std::uint32_t applications_folder_x = 480, applications_folder_y = 170;
};

// What the layer reads besides the identity. None of it changes while the program runs.
struct AppConfigValues {
    bool page_api_object = true;  // the layer's command object in every page of every window
    bool freeze_prototype = false;
    std::optional<std::string> content_security_policy;      // release: none
    std::optional<std::string> dev_content_security_policy;  // development: none
    std::vector<std::string> declared_windows;               // none: the set-up hook builds them
    std::string local_pages_folder = "../dist-stub";
    std::optional<std::string> dev_server_address;
    bool tray_icon = false;
    std::vector<std::string> plugins;  // no plug-in is configured

    std::vector<std::string> installer_icons;  // absolute paths on the build machine, in order
    std::optional<std::string> publisher;      // installer texts: none of them is set
    std::optional<std::string> copyright;
    std::optional<std::string> category;
    std::optional<std::string> homepage;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;

    // Packaging defaults for the other platforms.
    std::string minimum_macos_version = "10.13";
    std::string minimum_ios_version = "14.0";
    std::uint32_t android_min_sdk = 24;
    std::string rpm_release = "1";
    DiskImageLayout disk_image;
};

// Built once on first use; read-only afterwards. A version text that does not parse stops the
// process.
const AppIdentity& app_identity();
const AppConfigValues& app_config_values();

}  // namespace ovela::config

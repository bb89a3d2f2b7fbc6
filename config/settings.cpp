#include "config/settings.hpp"

#include <cstdlib>

namespace ovela::config {
namespace {

#ifdef OVELA_TEST_VARIANT
std::string from_env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}
#endif

BuildSettings make_settings() {
#ifdef OVELA_TEST_VARIANT
    return {from_env_or("OVELA_TEST_PANEL_HOST", OVELA_PANEL_HOST),
            from_env_or("OVELA_TEST_SIBLING_HOST", OVELA_SIBLING_HOST),
            from_env_or("OVELA_TEST_PLATFORM_DOMAIN", OVELA_PLATFORM_DOMAIN),
            from_env_or("OVELA_TEST_CA_FILE", "")};
#else
    return {OVELA_PANEL_HOST, OVELA_SIBLING_HOST, OVELA_PLATFORM_DOMAIN, ""};
#endif
}

}  // namespace

const BuildSettings& build_settings() {
    static const BuildSettings settings = make_settings();
    return settings;
}

const std::string& panel_address() {
    static const std::string address =
        "https://" + build_settings().panel_host + "/app/lexmora?standalone=1&sv=1.1.0.13";
    return address;
}

const std::string& app_origin() {
    static const std::string origin = "https://" + build_settings().panel_host;
    return origin;
}

}  // namespace ovela::config

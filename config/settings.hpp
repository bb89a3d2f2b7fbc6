#pragma once
// The settings of the build: the platform's hosts. The shipped program has them as constants;
// a test variant of the program (built with OVELA_TEST_VARIANT) takes them from its
// environment so that tests can point it at a server on loopback.
#include <string>

namespace ovela::config {

struct BuildSettings {
    std::string panel_host;  // may carry a port in a test variant ("127.0.0.1:41443")
    std::string sibling_host;
    std::string platform_domain;
    std::string extra_ca_file;  // PEM file the test variant trusts besides the system store
};

// Built once on first use, read-only afterwards.
const BuildSettings& build_settings();

// "https://" + panel host + "/app/lexmora?standalone=1&sv=1.1.0.13"
const std::string& panel_address();

// "https://" + panel host, no path, no trailing "/".
const std::string& app_origin();

}  // namespace ovela::config

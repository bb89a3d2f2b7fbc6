#include "config/identity.hpp"

#include <cstdio>
#include <cstdlib>

namespace ovela::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> numeric(std::string_view part, std::string_view what) {
    if (part.empty()) return std::unexpected("empty " + std::string(what));
    if (part.size() > 1 && part.front() == '0')
        return std::unexpected("leading zero in " + std::string(what));
    std::uint64_t value = 0;
    for (char c : part) {
        if (!is_digit(c)) return std::unexpected("unexpected character in " + std::string(what));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::unexpected(std::string(what) + " out of range");
        value = value * 10 + digit;
    }
    return value;
}

std::expected<std::vector<std::string>, std::string> identifiers(std::string_view text,
                                                                 bool is_pre_release) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return std::unexpected(std::string("empty identifier"));
        bool all_digits = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return std::unexpected(std::string("invalid identifier"));
            all_digits = all_digits && is_digit(c);
        }
        if (is_pre_release && all_digits && part.size() > 1 && part.front() == '0')
            return std::unexpected(std::string("leading zero in pre-release identifier"));
        out.emplace_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

AppIdentity make_identity() {
    AppIdentity identity;
    identity.product_name = "Ovela-lexmora";
    identity.version = "1.1.0";
    auto version = parse_semantic_version(identity.version);
    if (!version) {
        std::fputs(
            ("called `Result::unwrap()` on an `Err` value: " + version.error() + "\n").c_str(),
            stderr);
        std::abort();
    }
    identity.semantic_version = std::move(*version);
    identity.identifier = "io.ovela.desktop.lexmora";
    identity.package_name = identity.product_name;
    identity.authors = "Ovela";
    identity.description = "Ovela desktop standalone \u2014 lexmora";
    identity.program_name = "ovela_lexmora";
    return identity;
}

AppConfigValues make_values() {
    AppConfigValues values;
    const std::string folder = std::string(OVELA_SOURCE_DIR) + "/desktop-icons/";
    for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"})
        values.installer_icons.push_back(folder + name);
    return values;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    bool has_pre = false, has_build = false;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    const std::size_t first = core.find('.');
    const std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos)
        return std::unexpected(std::string("expected major.minor.patch"));
    auto major = numeric(core.substr(0, first), "major version");
    if (!major) return std::unexpected(major.error());
    auto minor = numeric(core.substr(first + 1, second - first - 1), "minor version");
    if (!minor) return std::unexpected(minor.error());
    auto patch = numeric(core.substr(second + 1), "patch version");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (has_pre) {
        auto ids = identifiers(pre, true);
        if (!ids) return std::unexpected(ids.error());
        version.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = identifiers(build, false);
        if (!ids) return std::unexpected(ids.error());
        version.build = std::move(*ids);
    }
    return version;
}

const AppIdentity& app_identity() {
    static const AppIdentity identity = make_identity();
    return identity;
}

const AppConfigValues& app_config_values() {
    static const AppConfigValues values = make_values();
    return values;
}

}  // namespace ovela::config

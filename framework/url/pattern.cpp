#include "framework/url/pattern.hpp"

#include "framework/url/glob.hpp"
#include "framework/url/host.hpp"
#include "framework/url/percent.hpp"

namespace ovela::url {

namespace {

using Compiled = std::expected<UrlPattern, std::string>;

std::unexpected<std::string> refuse(std::string why) {
    return std::unexpected("url pattern: " + std::move(why));
}

// Characters that would start a pattern feature this matcher does not have.
std::optional<std::string> unsupported_syntax(std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '(':
                return "regular-expression groups \"(...)\" are not supported";
            case '{':
            case '}':
                return "groups \"{...}\" are not supported";
            case '+':
                return "the modifier \"+\" is not supported";
            case '\\':
                return "escapes are not supported";
            default:
                break;
        }
    }
    return std::nullopt;
}

// Canonicalises the fixed text between the wildcards the way the URL parser writes hosts.
std::expected<std::string, std::string> compile_hostname(std::string_view host, bool special) {
    if (host.find('*') == std::string_view::npos) {
        auto parsed = parse_host(host, !special);
        if (!parsed)
            return refuse("bad host \"" + std::string(host) + "\" (" + parsed.error() + ")");
        return parsed;
    }
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto star = host.find('*', start);
        const auto piece =
            host.substr(start, star == std::string_view::npos ? host.npos : star - start);
        if (!piece.empty()) {
            for (char c : piece) {
                if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
                    return refuse("bad host \"" + std::string(host) + "\"");
                }
            }
            if (special) {
                auto ascii = domain_to_ascii(piece);
                if (!ascii) return refuse("bad host \"" + std::string(host) + "\"");
                out += *ascii;
            } else {
                out += percent_encode(piece, EncodeSet::C0Control);
            }
        }
        if (star == std::string_view::npos) return out;
        out += '*';
        start = star + 1;
    }
}

std::expected<std::string, std::string> compile_port(std::string_view port,
                                                     std::string_view protocol) {
    if (port == "*" || port.empty()) return std::string(port);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return refuse("bad port \"" + std::string(port) + "\"");
    }
    const auto value = std::stoul(std::string(port));
    if (value > 65535) return refuse("bad port \"" + std::string(port) + "\"");
    // A parsed URL never holds its scheme's default port, so neither does the pattern.
    if (default_port(protocol) == value) return std::string();
    return std::to_string(value);
}

std::string compile_encoded(std::string_view text, EncodeSet set) {
    std::string out;
    for (char c : text) {
        if (c == '*') {
            out += c;
        } else {
            percent_encode_append(out, std::string_view(&c, 1), set);
        }
    }
    return out;
}

}  // namespace

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view text) {
    if (auto why = unsupported_syntax(text)) return refuse(*why);
    UrlPattern pattern;
    pattern.text = text;

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse("no scheme");
    const auto scheme = text.substr(0, colon);
    for (char c : scheme) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '*';
        if (!ok) return refuse("bad scheme \"" + std::string(scheme) + "\"");
    }
    for (char c : scheme) pattern.protocol += (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return refuse("no host");
    rest.remove_prefix(2);

    const auto authority_end = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) {
        return refuse("user information is not supported");
    }
    // Colons inside an IPv6 address's brackets are the address's own.
    const auto after_brackets =
        authority.starts_with("[") ? std::min(authority.find(']'), authority.size()) : 0;
    for (std::size_t i = after_brackets; i + 1 < authority.size(); ++i) {
        const auto next = static_cast<unsigned char>(authority[i + 1]);
        const bool name_start = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                                next == '_' || next == '$' || next >= 0x80;
        if (authority[i] == ':' && name_start) {
            return refuse("named groups \":name\" are not supported");
        }
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    const auto port_colon =
        authority.starts_with("[") ? authority.find(':', authority.find(']')) : authority.find(':');
    if (port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    if (host.empty()) return refuse("no host");
    const bool special = pattern.protocol == "*" || is_special_scheme(pattern.protocol);
    auto hostname = compile_hostname(host, special);
    if (!hostname) return std::unexpected(hostname.error());
    pattern.hostname = std::move(*hostname);
    // A host without a port admits only the scheme's default port.
    auto compiled_port = compile_port(port.value_or(""), pattern.protocol);
    if (!compiled_port) return std::unexpected(compiled_port.error());
    pattern.port = std::move(*compiled_port);

    const auto hash_at = rest.find('#');
    const auto path_and_query = rest.substr(0, hash_at);
    const auto query_at = path_and_query.find('?');
    const auto path = path_and_query.substr(0, query_at);
    const auto query =
        query_at == std::string_view::npos ? "" : path_and_query.substr(query_at + 1);
    const auto fragment = hash_at == std::string_view::npos ? "" : rest.substr(hash_at + 1);
    for (auto part : {path, query, fragment}) {
        if (part.find(':') != std::string_view::npos) {
            return refuse("named groups \":name\" are not supported");
        }
    }
    pattern.pathname = path.empty() || path == "/" ? "*" : compile_encoded(path, EncodeSet::Path);
    pattern.search = query.empty() ? "*"
                                   : compile_encoded(query, special ? EncodeSet::SpecialQuery
                                                                    : EncodeSet::Query);
    pattern.hash = fragment.empty() ? "*" : compile_encoded(fragment, EncodeSet::Fragment);
    pattern.username = "*";
    pattern.password = "*";
    return pattern;
}

bool matches(const UrlPattern& pattern, const Url& url) {
    return glob_matches(pattern.protocol, url.scheme) &&
           glob_matches(pattern.username, url.username) &&
           glob_matches(pattern.password, url.password) &&
           glob_matches(pattern.hostname, hostname(url)) && glob_matches(pattern.port, port(url)) &&
           glob_matches(pattern.pathname, pathname(url)) &&
           glob_matches(pattern.search, url.query.value_or("")) &&
           glob_matches(pattern.hash, url.fragment.value_or(""));
}

}  // namespace ovela::url

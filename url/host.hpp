#pragma once
// The host parser and its parts: domains (UTS #46), IPv4, IPv6 and opaque hosts. Every
// function answers the host already serialised, or the name of the error that stopped it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ovela::url {

// input is UTF-8 (the parser's buffer, not yet percent-decoded).
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::expected<std::string, std::string> parse_ipv6(std::string_view input);  // serialised
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace ovela::url

/*
 * Turns the host part of a URL into its normal text form or a named error. parse_host picks the
 * path: text in brackets goes to the IPv6 parser, an opaque host is checked and percent-encoded,
 * and anything else is decoded, brought to ASCII and, if its last label looks like a number, read
 * as IPv4. Addresses are parsed into integers and written out again, so different spellings of one
 * address end up as the same string. Failures travel back as std::unexpected with the error's
 * name.
 */
#include "url/host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "url/percent.hpp"

namespace ovela::url {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is not a hex digit, so callers test the sign before they use the
// value as unsigned.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns at least one part, even for empty text, so callers may use back() without a check. Empty
// parts are kept: "1..2" gives "1", "" and "2". The parts are views into the text and must not
// outlive it.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values past 2^32 only ever lead to failure, so the number saturates instead of wrapping.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 40;

// The prefix sets the base: "0x1F" is 31, "017" is 15, and "0" alone is decimal zero. A bare "0x"
// has no digits left and counts as 0.
std::expected<std::uint64_t, std::string> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::unexpected("IPv4-non-numeric-part");
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        const int digit = hex_value(c);
        // hex_value knows digits up to f, so the base has to be checked here: this refuses the 8
        // in "08" and the a in "1a".
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return std::unexpected("IPv4-non-numeric-part");
        }
        value = value * radix + static_cast<unsigned>(digit);
        // Capping in every round keeps the next multiplication far below 2^64, whatever the number
        // of digits.
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

// Decides whether a domain must be an IPv4 address. "a.1", "a.0x1F" and "1.2.3.4." say yes, "a.b"
// says no.
bool ends_in_a_number(std::string_view input) {
    // The last label, or the one before an empty last label.
    if (input.empty()) return false;
    if (input.back() == '.') input.remove_suffix(1);
    const auto dot = input.rfind('.');
    const auto last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    bool digits_only = !last.empty();
    for (char c : last) digits_only &= is_ascii_digit(c);
    // Digits alone are enough, even if they are no valid number: "a.09" gives true here and then
    // fails in parse_ipv4, so it is refused instead of passing as a domain.
    if (digits_only) return true;
    return parse_ipv4_number(last).has_value();
}

// Starting with best = 1 leaves a single zero piece written out, and the strict comparison keeps
// the first of equally long runs. For 1:0:0:2:0:0:0:3 the run at index 4 wins, giving
// "[1:0:0:2::3]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    int compress = -1, best = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // A run further in follows a piece that has already written its colon, so one more
            // makes "::". At index 0 there is no such colon.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        // Builds the hex digits from the lowest up, without leading zeros. The test for an empty
        // piece makes a zero come out as "0".
        for (unsigned v = address[i]; v != 0 || piece.empty(); v >>= 4) {
            piece.insert(piece.begin(), digits[v & 0xF]);
        }
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Unlike a domain, an opaque host is neither decoded nor lower-cased. A "%" is not among the
// forbidden host characters, so existing escapes get past this check.
std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return std::unexpected("host-invalid-code-point");
        }
    }
    return percent_encode(input, EncodeSet::C0Control);
}

const UIDNA* uts46() {
    // One immutable converter for the process; ICU allows concurrent use of it.
    static const UIDNA* const converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        // The converter is made once, so if ICU fails here the null stays for the life of the
        // process, and domain_to_ascii then refuses each domain that is not plain ASCII.
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return converter;
}

// CheckHyphens and VerifyDnsLength are off, so ICU's reports of those do not fail a domain.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An ASCII domain, "xn--" labels included, is only lower-cased: the web's URL data wants an
// ASCII label that is no valid IDNA to pass through unchanged.
bool needs_uts46(std::string_view domain) {
    for (char c : domain) {
        // The cast is needed where char is signed: there, bytes from 0x80 up are negative and
        // would never pass the comparison.
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Adds the control characters, "%" and DEL to the host set. A "%" can still be there after
// decoding: "a%2525" is decoded once to "a%25" and refused here.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Plain ASCII is lower-cased in place and other text goes through ICU. Both results then meet the
// same checks for emptiness and forbidden characters.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (!needs_uts46(domain)) {
        result.assign(domain);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        }
    } else {
        const UIDNA* converter = uts46();
        if (converter == nullptr) return std::unexpected("domain-to-ASCII");
        if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
            return std::unexpected("domain-to-ASCII");
        }
        const auto length = static_cast<int32_t>(domain.size());
        result.resize(domain.size() * 4 + 64);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        int32_t written =
            uidna_nameToASCII_UTF8(converter, domain.data(), length, result.data(),
                                   static_cast<int32_t>(result.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(static_cast<std::size_t>(written));
            // ICU functions return at once when status already holds a failure, so it must be
            // reset before the second call. The first call returned the length needed, which the
            // buffer now has.
            status = U_ZERO_ERROR;
            info = UIDNA_INFO_INITIALIZER;
            written = uidna_nameToASCII_UTF8(converter, domain.data(), length, result.data(),
                                             static_cast<int32_t>(result.size()), &info, &status);
        }
        // ICU reports a broken call in status but a bad domain in info.errors, so both have to be
        // looked at.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
            return std::unexpected("domain-to-ASCII");
        }
        result.resize(static_cast<std::size_t>(written));
    }
    // Mapping can remove everything, as with a domain made of soft hyphens alone, and the mask
    // above lets ICU's empty label error through.
    if (result.empty()) return std::unexpected("domain-to-ASCII");
    // Has to come after the mapping, which can produce forbidden characters: a full-width slash,
    // for one, turns into a plain "/".
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return std::unexpected("domain-invalid-code-point");
        }
    }
    return result;
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    // One trailing dot is allowed, so "1.2.3.4." has four parts. Empty text keeps its single empty
    // part and fails as non-numeric.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected("IPv4-too-many-parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::unexpected(number.error());
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::unexpected("IPv4-out-of-range-part");
    }
    const auto last = numbers.back();
    // The last number fills all the bytes the others leave: below 256 with four parts, below 2^24
    // with two, below 2^32 when it stands alone. Capped values lie above each of these limits.
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return std::unexpected("IPv4-out-of-range-part");
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

// Fills the eight pieces from left to right and remembers in compress the index just after a "::".
// The pieces that follow it are moved to the end once the input is used up.
std::expected<std::string, std::string> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t pointer = 0;
    // Reading past the end gives a zero character, so looking ahead stays within the text. eof()
    // tells that apart from a real zero character.
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto eof = [&] { return pointer >= input.size(); };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return std::unexpected("IPv6-invalid-compression");
        pointer += 2;
        // Stepping over one piece, which stays zero, means that "::" stands for at least one zero
        // piece.
        compress = ++piece_index;
    }
    while (!eof()) {
        if (piece_index == 8) return std::unexpected("IPv6-too-many-pieces");
        // The colon after a piece has been consumed below, so a colon here is the second of a
        // pair. compress still holding -1 means that no "::" came before.
        if (at(pointer) == ':') {
            if (compress != -1) return std::unexpected("IPv6-multiple-compression");
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four digits are taken, so the value fits 16 bits. A fifth digit is then neither
        // a colon nor the end, and is refused below.
        while (length < 4 && !eof() && hex_value(at(pointer)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (!eof() && at(pointer) == '.') {
            if (length == 0) return std::unexpected("IPv4-in-IPv6-invalid-code-point");
            pointer -= length;
            // The dotted form fills two pieces, so it can start at index 6 at the latest.
            if (piece_index > 6) return std::unexpected("IPv4-in-IPv6-too-many-pieces");
            int numbers_seen = 0;
            while (!eof()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::unexpected("IPv4-in-IPv6-invalid-code-point");
                    }
                }
                if (eof() || !is_ascii_digit(at(pointer))) {
                    return std::unexpected("IPv4-in-IPv6-invalid-code-point");
                }
                while (!eof() && is_ascii_digit(at(pointer))) {
                    const int number = at(pointer) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::unexpected("IPv4-in-IPv6-invalid-code-point");
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::unexpected("IPv4-in-IPv6-out-of-range-part");
                    ++pointer;
                }
                // Two numbers share a piece: 1 and then 2 give 1 * 0x100 + 2 = 0x0102. The index
                // moves on after the second and the fourth.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::unexpected("IPv4-in-IPv6-too-few-parts");
            break;
        }
        if (!eof() && at(pointer) == ':') {
            ++pointer;
            // A single colon at the end, as in "1:", is refused. In "1::" the second colon is
            // still ahead, and the next round takes it.
            if (eof()) return std::unexpected("IPv6-invalid-code-point");
        } else if (!eof()) {
            return std::unexpected("IPv6-invalid-code-point");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // "1::2" is held as 1, 0, 2 and then zeros, with compress 2 and piece_index 3. That is one
    // swap, of index 7 with index 2, which leaves 1, six zeros and 2. Going from the back keeps
    // the moved pieces in order.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::unexpected("IPv6-too-few-pieces");
    }
    return serialize_ipv6(address);
}

std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::unexpected("IPv6-unclosed");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque) return parse_opaque_host(input);
    // Decoded bytes that are no UTF-8 become U+FFFD, which UTS #46 then refuses.
    const auto domain = base::replace_invalid_utf8(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::unexpected(address.error());
        return serialize_ipv4(*address);
    }
    return ascii;
}

}  // namespace ovela::url

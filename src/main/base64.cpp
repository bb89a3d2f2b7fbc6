#include "src/main/base64.hpp"

#include <array>
#include <cstdint>

namespace ovela::shell {
namespace {

// Values 0-63 are digits; everything else is one of three marks.
constexpr std::uint8_t SKIP = 0x40;
constexpr std::uint8_t BAD = 0x80;
constexpr std::uint8_t END = 0x81;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(BAD);
    for (int i = 0; i < 26; ++i) {
        table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(i);
        table[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(52 + i);
    table['+'] = 62;
    table['/'] = 63;
    table['\t'] = SKIP;
    table['\n'] = SKIP;
    table['\r'] = SKIP;
    table[' '] = SKIP;
    table['='] = END;
    return table;
}

constexpr std::array<std::uint8_t, 256> TABLE = make_table();

// For the fast path: the value of a digit already shifted into its place in a group of
// four, and a mark above the 24 bits for every other byte.
constexpr std::uint32_t NOT_IN_GROUP = 0x01000000;

constexpr std::array<std::uint32_t, 256> make_group_table(unsigned shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = TABLE[c] < 64 ? std::uint32_t{TABLE[c]} << shift : NOT_IN_GROUP;
    return table;
}

constexpr std::array<std::uint32_t, 256> G0 = make_group_table(18), G1 = make_group_table(12),
                                         G2 = make_group_table(6), G3 = make_group_table(0);

// Decodes into out, which has room for 3 bytes per 4 input bytes plus 3; answers the number
// of bytes written, or -1 for a byte outside the alphabet.
std::ptrdiff_t decode_into(const unsigned char* in, std::size_t n, unsigned char* out) {
    unsigned char* o = out;
    std::size_t i = 0;
    std::uint32_t acc = 0;
    unsigned bits = 0;  // bits waiting in acc: 0, 2, 4 or 6
    while (i < n) {
        if (bits == 0) {
            // Whole groups of four digits need no bit buffer: the common case, and the fast
            // one. A blank inside a group costs at most three digits on the slow path below.
            while (i + 8 <= n) {
                const std::uint32_t x = G0[in[i]] | G1[in[i + 1]] | G2[in[i + 2]] | G3[in[i + 3]];
                const std::uint32_t y =
                    G0[in[i + 4]] | G1[in[i + 5]] | G2[in[i + 6]] | G3[in[i + 7]];
                if ((x | y) & NOT_IN_GROUP) break;
                o[0] = static_cast<unsigned char>(x >> 16);
                o[1] = static_cast<unsigned char>(x >> 8);
                o[2] = static_cast<unsigned char>(x);
                o[3] = static_cast<unsigned char>(y >> 16);
                o[4] = static_cast<unsigned char>(y >> 8);
                o[5] = static_cast<unsigned char>(y);
                o += 6;
                i += 8;
            }
            if (i >= n) break;
        }
        const std::uint8_t v = TABLE[in[i++]];
        if (v < 64) {
            // Unsigned wrap-around is fine: only the low bits + 6 bits are ever read.
            acc = acc << 6 | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                *o++ = static_cast<unsigned char>(acc >> bits);
            }
        } else if (v == END) {
            break;
        } else if (v != SKIP) {
            return -1;
        }
    }
    return o - out;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view data) {
    std::string decoded;
    bool bad = false;
    decoded.resize_and_overwrite(data.size() / 4 * 3 + 3, [&](char* buffer, std::size_t) {
        const std::ptrdiff_t written =
            decode_into(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                        reinterpret_cast<unsigned char*>(buffer));
        bad = written < 0;
        return bad ? std::size_t{0} : static_cast<std::size_t>(written);
    });
    if (bad) return std::unexpected(std::string("bad base64"));
    return decoded;
}

}  // namespace ovela::shell

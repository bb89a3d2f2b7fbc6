// Any bytes in the sign-out stamp file: the reader answers the stamp only for valid UTF-8 of at
// most STAMP_MAX_BYTES that is, between Unicode white space, exactly one signed 64-bit decimal;
// everything else reads as 0.
// A stamp that was written reads back as itself.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared-signin/signin_dir.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The code points of well-formed UTF-8, or nothing.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len;
        char32_t cp;
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
        } else {
            return std::nullopt;
        }
        // Checked before the loop so that a sequence cut short by the end of the text is refused
        // without reading past it.
        if (i + len > text.size()) return std::nullopt;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The second byte's range is not narrowed by the lead byte, so the finished value is
        // tested instead. E0 80 80 gives 0, below the 0x800 that three bytes must reach, and F4 90
        // 80 80 gives 0x110000, above the last code point.
        const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += len;
    }
    return out;
}

// U+FEFF and U+200B are not in this list, so a stamp file that begins with a byte order mark reads
// as 0.
bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Works out the answer separately from the reader under test. For " +42\n" the trim leaves "+42",
// the sign check sets digits_from to 1, and parsing starts after the plus, giving 42. The length
// limit counts bytes before trimming, white space included.
std::int64_t expected_stamp(std::string_view bytes) {
    if (bytes.size() > ovela::signin::STAMP_MAX_BYTES) return 0;  // too long to be a stamp
    const auto points = decode_utf8(bytes);
    if (!points) return 0;
    std::size_t begin = 0, end = points->size();
    while (begin < end && white_space((*points)[begin])) ++begin;
    while (end > begin && white_space((*points)[end - 1])) --end;
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = (*points)[i];
        if (c >= 0x80) return 0;  // only ASCII signs and digits can be left
        text.push_back(static_cast<char>(c));
    }
    std::size_t digits_from = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) digits_from = 1;
    // Covers both an empty text and a lone sign. It also guarantees that text[0] exists where the
    // plus is skipped below.
    if (digits_from == text.size()) return 0;
    // This has to run before from_chars: in "+-5" the plus is skipped and from_chars would accept
    // the remaining "-5". It also refuses white space between digits.
    for (std::size_t i = digits_from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return 0;
    // from_chars takes "-" but not "+".
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
    // A number outside the signed 64-bit range, such as 9223372036854775808, sets ec and reads as
    // 0.
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return value;
}

// The directory is made on the first call and reused by every later input of the process. mkdtemp
// writes the unique name over the X characters in pattern, so the path is built from pattern
// afterwards.
const std::filesystem::path& private_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "stamp-fuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(private_dir(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Mode "wb" truncates, so no tail of a longer earlier input remains. The result of fclose is
// checked because buffered bytes may fail to be written only then.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr);
    require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    require(std::fclose(file) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto& dir = private_dir();
    write_file(dir / "signed-out-at", bytes);
    require(ovela::signin::read_signed_out_at(dir) == expected_stamp(bytes));

    // The first eight bytes, in the machine's own byte order, serve as a stamp, so negative and
    // extreme values are tried as well. memcpy is used because data need not be aligned for a
    // 64-bit read.
    if (size >= 8) {
        std::int64_t stamp;
        std::memcpy(&stamp, data, sizeof stamp);
        require(ovela::signin::write_signed_out_at(dir, stamp));
        require(ovela::signin::read_signed_out_at(dir) == stamp);
    }
    return 0;
}

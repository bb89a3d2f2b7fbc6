#include "shared-signin/signin_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "shared-signin/detail/dir_check.hpp"
#include "shared-signin/detail/text.hpp"

namespace ovela::signin {

std::atomic<std::int64_t> seen_signed_out_at{0};

namespace {

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// The system's temporary directory as the platform names it, whether or not it exists yet.
std::filesystem::path temp_dir() {
    if (const auto tmp = env("TMPDIR"); tmp && !tmp->empty()) return std::string(*tmp);
    return "/tmp";
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::optional<std::int64_t> parse_stamp(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign so that the most negative value is in range.
    std::string signed_text = negative ? "-" : "";
    signed_text += digits;
    std::int64_t value = 0;
    const auto [end, ec] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t now_ms() {
    const auto since_epoch = std::chrono::floor<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const auto ms = static_cast<std::int64_t>(since_epoch.count());
    return ms < 0 ? 0 : ms;
}

std::string signin_dir_name(std::optional<std::string_view> home) {
    std::uint32_t h = 0x84222325u;
    if (home && detail::valid_utf8(*home)) {
        for (const char c : *home) {
            h = (h ^ static_cast<unsigned char>(c)) * 435u;
        }
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string name = "ovela-signin-";
    for (int shift = 28; shift >= 0; shift -= 4) name += HEX[(h >> shift) & 0xFu];
    return name;
}

std::filesystem::path signin_dir() {
    if (const auto dir = env("OVELA_SIGNIN_DIR"); dir && !dir->empty())
        return std::filesystem::path(std::string(*dir));
    std::filesystem::path base;
    if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        base = std::string(*runtime);
    } else {
        base = temp_dir();
    }
    return base / signin_dir_name(env("HOME"));
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
    if (!detail::usable_signin_dir(dir)) return 0;
    const auto bytes = read_small_file(dir / "signed-out-at");
    if (!bytes || !detail::valid_utf8(*bytes)) return 0;
    return parse_stamp(detail::trim_unicode_space(*bytes)).value_or(0);
}

bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp) {
    if (!detail::usable_signin_dir(dir)) return false;
    const auto path = dir / "signed-out-at";
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const std::string text = std::to_string(stamp) + "\n";
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace ovela::signin

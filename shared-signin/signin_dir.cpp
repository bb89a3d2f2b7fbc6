#include "shared-signin/signin_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "shared-signin/detail/dir_check.hpp"
#include "shared-signin/detail/fd.hpp"
#include "shared-signin/detail/text.hpp"

namespace ovela::signin {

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

constexpr const char* STAMP_NAME = "signed-out-at";

// The stamp file's bytes, when it is a regular file of at most STAMP_MAX_BYTES. Opening never
// waits (a pipe with no writer, a leased file) and never follows a link: what is not a plain
// file cannot be a stamp, and reading it could hang or fill the memory (a link to /dev/zero).
std::optional<std::string> read_stamp_file(int dir_fd) {
    detail::UniqueFd fd(
        ::openat(dir_fd, STAMP_NAME, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(STAMP_MAX_BYTES))
        return std::nullopt;
    // One byte beyond the bound tells a file that grew since fstat.
    std::string bytes(STAMP_MAX_BYTES + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > STAMP_MAX_BYTES) return std::nullopt;
    bytes.resize(done);
    return bytes;
}

// A name of its own beside the stamp for a file made with O_EXCL; another process picking the
// same one only costs a retry.
std::string temporary_stamp_name(unsigned attempt) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return "." + std::string(STAMP_NAME) + "." + std::to_string(::getpid()) + "." +
           std::to_string(ticks) + "." + std::to_string(attempt);
}

std::optional<std::pair<detail::UniqueFd, std::string>> create_temporary_stamp(int dir_fd) {
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::string name = temporary_stamp_name(attempt);
        detail::UniqueFd fd(::openat(dir_fd, name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) return std::pair{std::move(fd), std::move(name)};
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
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

SigninDir signin_dir() {
    if (const auto dir = env("OVELA_SIGNIN_DIR"); dir && !dir->empty())
        return SigninDir(std::string(*dir), SigninDir::Origin::Named);
    std::filesystem::path base;
    if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        base = std::string(*runtime);
    } else {
        base = temp_dir();
    }
    return base / signin_dir_name(env("HOME"));
}

std::int64_t read_signed_out_at(const SigninDir& dir) {
    const auto dir_fd = detail::open_signin_dir(dir);
    if (!dir_fd) return 0;
    const auto bytes = read_stamp_file(dir_fd->get());
    if (!bytes || !detail::valid_utf8(*bytes)) return 0;
    return parse_stamp(detail::trim_unicode_space(*bytes)).value_or(0);
}

bool write_signed_out_at(const SigninDir& dir, std::int64_t stamp) {
    const auto dir_fd = detail::open_signin_dir(dir);
    if (!dir_fd) return false;
    auto temporary = create_temporary_stamp(dir_fd->get());
    if (!temporary) return false;
    auto& [fd, name] = *temporary;
    const bool written = detail::write_all(fd.get(), std::to_string(stamp) + "\n");
    // The rename replaces whatever entry holds the name (a link is replaced, not followed).
    if (fd.close() && written &&
        ::renameat(dir_fd->get(), name.c_str(), dir_fd->get(), STAMP_NAME) == 0)
        return true;
    ::unlinkat(dir_fd->get(), name.c_str(), 0);
    return false;
}

}  // namespace ovela::signin

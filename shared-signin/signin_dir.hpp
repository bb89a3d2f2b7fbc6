#pragma once
// The per-user sign-in directory that all the platform's shells compute alike, the clock they
// stamp with and the sign-out stamp "signed-out-at". The newest stamp this process has seen is
// kept in seen_signed_out_at.hpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ovela::signin {

// System clock as Unix milliseconds, rounded down; 0 before 1970.
std::int64_t now_ms();

// The sign-in directory and where it came from, which decides how far it is trusted: one the
// user names is followed as given and only has to be a directory; one the shell derives must
// be a real directory (not a link) of this user that no one else may write.
struct SigninDir {
    enum class Origin { Derived, Named };
    // Not explicit: a plain path is held to the strict rule of a derived directory.
    SigninDir(std::filesystem::path p, Origin o = Origin::Derived)
        : path(std::move(p)), origin(o) {}
    std::filesystem::path path;
    Origin origin;
};

// OVELA_SIGNIN_DIR when set and not empty (unchanged; Named); else XDG_RUNTIME_DIR (or the
// temporary directory) joined with signin_dir_name(HOME) (Derived). Not created here.
SigninDir signin_dir();

// "ovela-signin-" + 8 hex digits of the hash of HOME's bytes; no HOME (or one that is not
// UTF-8) takes no byte: "ovela-signin-84222325".
std::string signin_dir_name(std::optional<std::string_view> home);

// A stamp file longer than this is not a stamp (the longest real one has 21 bytes).
inline constexpr std::size_t STAMP_MAX_BYTES = 4096;

// The stamp in dir/"signed-out-at": 0 when missing, unreadable, not a regular file (a link,
// a pipe, a device), longer than STAMP_MAX_BYTES, not UTF-8 or not exactly a signed 64-bit
// decimal after trimming white space. Never waits: a planted pipe reads 0 at once.
std::int64_t read_signed_out_at(const SigninDir& dir);

// Writes the stamp in decimal and a line feed into a new file beside it and renames that over
// "signed-out-at": whatever stood there (a link, a pipe) is replaced, never written through,
// and a reader never sees half a stamp. Callers ignore the answer (false on any failure; the
// new file is then removed again).
bool write_signed_out_at(const SigninDir& dir, std::int64_t stamp);

}  // namespace ovela::signin

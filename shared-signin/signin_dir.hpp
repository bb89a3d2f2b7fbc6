#pragma once
// The per-user sign-in directory that all the platform's shells compute alike, the clock they
// stamp with, the sign-out stamp "signed-out-at" and the newest stamp this process has seen.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovela::signin {

// System clock as Unix milliseconds, rounded down; 0 before 1970.
std::int64_t now_ms();

// OVELA_SIGNIN_DIR when set and not empty (unchanged); else XDG_RUNTIME_DIR (or the temporary
// directory) joined with signin_dir_name(HOME). Not created here.
std::filesystem::path signin_dir();

// "ovela-signin-" + 8 hex digits of the hash of HOME's bytes; no HOME (or one that is not
// UTF-8) takes no byte: "ovela-signin-84222325".
std::string signin_dir_name(std::optional<std::string_view> home);

// The stamp in dir/"signed-out-at": 0 when missing, unreadable, not UTF-8 or not exactly a
// signed 64-bit decimal after trimming white space.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Writes the stamp in decimal and a line feed, creating or truncating the file. Callers ignore
// the answer (false on any failure).
bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp);

// The newest sign-out stamp this process has seen or caused; 0 at start. Written only with
// exchange(), read with load() (both seq_cst), never compare-and-exchanged.
extern std::atomic<std::int64_t> seen_signed_out_at;

}  // namespace ovela::signin

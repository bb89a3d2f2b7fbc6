#pragma once
// The installer update: the page announces an installer (ovela_update_begin), hands it over
// in base64 pieces (ovela_update_chunk, each answered by a progress event) and has it started
// (ovela_update_install), after which the shell ends so that the installer can replace it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/json.hpp"

namespace ovela::shell {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "ovela://update-progress";

struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;  // -1 when no total was announced
};

// "ovela-update" directly under the temporary directory.
std::filesystem::path update_folder();

// -1 for total 0; else received/total*100 rounded half away from zero, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// {"received":…,"total":…,"percent":…}, keys in that order.
fw::Json progress_payload(const UpdateProgress& progress);

// Success, or the framework's error as text; nothing is thrown.
std::expected<void, std::string> emit_update_progress(fw::App& app, const UpdateProgress& progress);

// A path as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

fw::CommandResult ovela_update_begin(const fw::Request& request);
fw::CommandResult ovela_update_chunk(const fw::Request& request);
fw::CommandResult ovela_update_install(const fw::Request& request);

}  // namespace ovela::shell

#pragma once
// Starting a downloaded installer, and ending the shell shortly after so that the installer
// can replace it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace ovela::shell {

inline constexpr std::chrono::milliseconds HANDOVER_DELAY{900};

// The program and arguments that start the installer at path, by the installer_kind of its
// file name.
std::vector<std::string> installer_command(const std::filesystem::path& path);

// Starts the installer without a shell and without waiting for it; standard output and error
// go to the null device. An AppImage is first made executable for its owner, since the
// download writes it without that bit. The error is the operating system's text.
std::expected<void, std::string> launch_installer(const std::filesystem::path& path);

// Body of the hand-over thread: waits HANDOVER_DELAY, then asks the event loop to exit with
// status 0; when the loop is gone, ends the process with status 0 itself. request_exit is the
// application's exit requester, which stays valid if the application ends meanwhile.
void installer_handover(std::function<bool(int)> request_exit);

}  // namespace ovela::shell

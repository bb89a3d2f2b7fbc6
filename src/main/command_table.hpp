#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace ovela::shell {

enum class ShellCommand : std::uint8_t {
    TtsStop, TtsSpeak, TtsAvailable,
    GateOpen, GateShow, AppReady,
    WindowCtl, OpenWindow, SigninMint,
    UpdateBegin, UpdateChunk, SigninShare, SigninState,
    SigninForget, UpdateInstall, OpenAppWindow, SigninForgetHere,
};

// The shell's command of that exact name (matched by length, then bytes), if any.
std::optional<ShellCommand> match_command(std::string_view name);

}  // namespace ovela::shell

#include "src/main/command_table.hpp"

#include <array>

namespace ovela::shell {
namespace {

struct Entry {
    std::string_view name;
    ShellCommand command;
};

// Names grouped by length, each group in table order; a name of any other length is not ours.
constexpr std::array<Entry, 17> COMMANDS{{
    {"tts_stop", ShellCommand::TtsStop},
    {"tts_speak", ShellCommand::TtsSpeak},
    {"tts_available", ShellCommand::TtsAvailable},
    {"ovela_gate_open", ShellCommand::GateOpen},
    {"ovela_gate_show", ShellCommand::GateShow},
    {"ovela_app_ready", ShellCommand::AppReady},
    {"ovela_window_ctl", ShellCommand::WindowCtl},
    {"ovela_open_window", ShellCommand::OpenWindow},
    {"ovela_signin_mint", ShellCommand::SigninMint},
    {"ovela_update_begin", ShellCommand::UpdateBegin},
    {"ovela_update_chunk", ShellCommand::UpdateChunk},
    {"ovela_signin_share", ShellCommand::SigninShare},
    {"ovela_signin_state", ShellCommand::SigninState},
    {"ovela_signin_forget", ShellCommand::SigninForget},
    {"ovela_update_install", ShellCommand::UpdateInstall},
    {"ovela_open_app_window", ShellCommand::OpenAppWindow},
    {"ovela_signin_forget_here", ShellCommand::SigninForgetHere},
}};

// First index of each name length in COMMANDS, and one past the last (0 = no name that long).
struct Range {
    std::uint8_t begin = 0, end = 0;
};
constexpr std::array<Range, 25> BY_LENGTH = [] {
    std::array<Range, 25> ranges{};
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        auto& range = ranges[COMMANDS[i].name.size()];
        if (range.end == 0) range.begin = static_cast<std::uint8_t>(i);
        range.end = static_cast<std::uint8_t>(i + 1);
    }
    return ranges;
}();

}  // namespace

std::optional<ShellCommand> match_command(std::string_view name) {
    if (name.size() >= BY_LENGTH.size()) return std::nullopt;
    const Range range = BY_LENGTH[name.size()];
    for (auto i = range.begin; i < range.end; ++i) {
        if (COMMANDS[i].name == name) return COMMANDS[i].command;
    }
    return std::nullopt;
}

}  // namespace ovela::shell

/*
 * Pins the mapping from command names to ShellCommand values: listed names must give their own
 * command, and names that differ slightly or belong elsewhere must give none.
 */
#include <gtest/gtest.h>

#include "src/main/command_table.hpp"

namespace ovela::shell {
namespace {

TEST(CommandTable, EveryNameMatchesItsOwnCommand) {
    // A new command needs its row here, since the loop checks just the names listed.
    const std::pair<const char*, ShellCommand> names[] = {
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
    };
    for (const auto& [name, command] : names) {
        EXPECT_EQ(match_command(name), command) << name;
    }
}

TEST(CommandTable, NearMissesAreNotTheShells) {
    // Some of these have the length of a real name, such as ovela_gate_opeN, and others are one
    // character short or long, so neither length nor a shared prefix is enough for a match.
    for (const char* name : {"", "TTS_STOP", "tts_stop ", " tts_stop", "tts_sto", "ovela_gate",
                             "ovela_gate_opeN", "ovela_signin_forget_her", "ovela_signin_forget_here_",
                             "vesk_devtools", "vesk_private_window", "vesk_set_options",
                             "plugin:app|name"}) {
        EXPECT_FALSE(match_command(name).has_value()) << name;
    }
    // The explicit length 9 keeps the NUL after the eight letters in the view; a comparison that
    // stopped at the NUL would wrongly find tts_stop.
    EXPECT_FALSE(match_command(std::string_view("tts_stop\0", 9)).has_value());
    EXPECT_FALSE(match_command(std::string(300, 'x')).has_value());
}

}  // namespace
}  // namespace ovela::shell

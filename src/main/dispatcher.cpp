#include "src/main/dispatcher.hpp"

#include <utility>

#include "src/main/app_commands.hpp"
#include "src/main/command_table.hpp"
#include "src/main/further_windows.hpp"
#include "src/main/speech.hpp"
#include "src/main/update.hpp"
#include "src/main/window_ctl.hpp"
#if __has_include("src/signin/commands.hpp")  // TEMPORARY until the sign-in flows land
#include "src/signin/commands.hpp"
#define OVELA_HAVE_SIGNIN_COMMANDS 1
#endif

namespace ovela::shell {
namespace {

using SyncCommand = fw::CommandResult (*)(const fw::Request&);
using AsyncCommand = asio::awaitable<fw::CommandResult> (*)(fw::Request);

void run_sync(fw::Request& request, SyncCommand command) {
    request.resolver.resolve(command(request));
}

void start_async(fw::Request& request, AsyncCommand command) {
    fw::Runtime& runtime = request.app->runtime();
    runtime.spawn([](fw::Request owned, AsyncCommand body) -> asio::awaitable<void> {
        fw::Resolver resolver = owned.resolver;
        resolver.resolve(co_await body(std::move(owned)));
    }(std::move(request), command));
}

}  // namespace

bool dispatch_command(fw::Request& request) {
    const auto command = match_command(request.name);
    if (!command) return false;
    switch (*command) {
        case ShellCommand::TtsStop: run_sync(request, tts_stop); break;
        case ShellCommand::TtsSpeak: run_sync(request, tts_speak); break;
        case ShellCommand::TtsAvailable: run_sync(request, tts_available); break;
        case ShellCommand::GateOpen: run_sync(request, ovela_gate_open); break;
        case ShellCommand::GateShow: run_sync(request, ovela_gate_show); break;
        case ShellCommand::AppReady: run_sync(request, ovela_app_ready); break;
        case ShellCommand::WindowCtl: start_async(request, ovela_window_ctl); break;
        case ShellCommand::OpenWindow: start_async(request, ovela_open_window); break;
#ifdef OVELA_HAVE_SIGNIN_COMMANDS
        case ShellCommand::SigninMint: start_async(request, ovela_signin_mint); break;
#else
        case ShellCommand::SigninMint: request.resolver.resolve(std::unexpected(std::string("worker"))); break;
#endif
        case ShellCommand::UpdateBegin: run_sync(request, ovela_update_begin); break;
        case ShellCommand::UpdateChunk: run_sync(request, ovela_update_chunk); break;
#ifdef OVELA_HAVE_SIGNIN_COMMANDS
        case ShellCommand::SigninShare: start_async(request, ovela_signin_share); break;
#else
        case ShellCommand::SigninShare: request.resolver.resolve(std::unexpected(std::string("worker"))); break;
#endif
#ifdef OVELA_HAVE_SIGNIN_COMMANDS
        case ShellCommand::SigninState: run_sync(request, ovela_signin_state); break;
#else
        case ShellCommand::SigninState: request.resolver.resolve(std::unexpected(std::string("worker"))); break;
#endif
#ifdef OVELA_HAVE_SIGNIN_COMMANDS
        case ShellCommand::SigninForget: start_async(request, ovela_signin_forget); break;
#else
        case ShellCommand::SigninForget: request.resolver.resolve(std::unexpected(std::string("worker"))); break;
#endif
        case ShellCommand::UpdateInstall: run_sync(request, ovela_update_install); break;
        case ShellCommand::OpenAppWindow: run_sync(request, ovela_open_app_window); break;
#ifdef OVELA_HAVE_SIGNIN_COMMANDS
        case ShellCommand::SigninForgetHere: start_async(request, ovela_signin_forget_here); break;
#else
        case ShellCommand::SigninForgetHere: request.resolver.resolve(std::unexpected(std::string("worker"))); break;
#endif
    }
    return true;
}

}  // namespace ovela::shell

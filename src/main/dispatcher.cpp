/*
 * Routes a named request to the shell command that answers it. match_command turns the name into
 * an enumerator, and the switch either runs the command at once or starts it as a coroutine on the
 * application's runtime. Both ways end by handing the command's result to the request's resolver.
 */
#include "src/main/dispatcher.hpp"

#include <utility>

#include "src/main/app_commands.hpp"
#include "src/main/command_table.hpp"
#include "src/main/further_windows.hpp"
#include "src/main/speech.hpp"
#include "src/main/update.hpp"
#include "src/main/window_ctl.hpp"
#include "src/signin/commands.hpp"

namespace ovela::shell {
namespace {

using SyncCommand = fw::CommandResult (*)(const fw::Request&);
using AsyncCommand = asio::awaitable<fw::CommandResult> (*)(fw::Request);

// The resolver is called before this returns, so a slow command holds up the caller of
// dispatch_command.
void run_sync(fw::Request& request, SyncCommand command) {
    request.resolver.resolve(command(request));
}

void start_async(fw::Request& request, AsyncCommand command) {
    // Fetched before the request is moved from in the spawn call below.
    fw::Runtime& runtime = request.app->runtime();
    // The lambda captures nothing and takes its data as parameters, which are kept in the
    // coroutine frame. A capture would live in the temporary lambda, gone before the coroutine
    // finishes.
    runtime.spawn([](fw::Request owned, AsyncCommand body) -> asio::awaitable<void> {
        // Copied out first, because the next line moves owned into the command while the resolver
        // is still needed for the result.
        fw::Resolver resolver = owned.resolver;
        resolver.resolve(co_await body(std::move(owned)));
    }(std::move(request), command));
}

}  // namespace

bool dispatch_command(fw::Request& request) {
    const auto command = match_command(request.name);
    // An unknown name leaves the request untouched for the caller. After true, a request for an
    // asynchronous command has been moved from and must not be used again.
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
        case ShellCommand::SigninMint: start_async(request, ovela_signin_mint); break;
        case ShellCommand::UpdateBegin: run_sync(request, ovela_update_begin); break;
        case ShellCommand::UpdateChunk: run_sync(request, ovela_update_chunk); break;
        case ShellCommand::SigninShare: start_async(request, ovela_signin_share); break;
        case ShellCommand::SigninState: run_sync(request, ovela_signin_state); break;
        case ShellCommand::SigninForget: start_async(request, ovela_signin_forget); break;
        case ShellCommand::UpdateInstall: run_sync(request, ovela_update_install); break;
        case ShellCommand::OpenAppWindow: run_sync(request, ovela_open_app_window); break;
        case ShellCommand::SigninForgetHere: start_async(request, ovela_signin_forget_here); break;
    }
    return true;
}

}  // namespace ovela::shell

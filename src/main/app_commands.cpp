/*
 * Answers page requests to show the window, to report readiness and to start a further instance of
 * the application. The gate commands share one function that wants a calling window first and the
 * application's own page second; the readiness command makes those two checks and nothing more.
 * The further-instance command starts the running executable again, once the address has passed
 * is_panel_https against the panel address.
 */
#include "src/main/app_commands.hpp"

#include <filesystem>
#include <system_error>

#include "framework/args.hpp"
#include "framework/url/url.hpp"
#include "src/main/own_page.hpp"
#include "src/main/panel_address.hpp"
#include "src/main/process.hpp"

namespace ovela::shell {
namespace {

fw::CommandResult show_own_window(const fw::Request& request) {
    auto window = fw::calling_window(request);
    if (!window) return std::unexpected(window.error());
    if (!is_own_page(request.caller)) {
        return std::unexpected(std::string("gate: not the application's own page"));
    }
    if (auto shown = (*window)->show(); !shown) return std::unexpected(shown.error());
    return nullptr;
}

}  // namespace

fw::CommandResult ovela_gate_open(const fw::Request& request) { return show_own_window(request); }

fw::CommandResult ovela_gate_show(const fw::Request& request) { return show_own_window(request); }

fw::CommandResult ovela_app_ready(const fw::Request& request) {
    if (auto window = fw::calling_window(request); !window) return std::unexpected(window.error());
    if (!is_own_page(request.caller)) {
        return std::unexpected(std::string("ready: not the application's own page"));
    }
    return nullptr;
}

fw::CommandResult ovela_open_app_window(const fw::Request& request) {
    auto wanted_text = fw::required_arg<std::string>(request, "url");
    if (!wanted_text) return std::unexpected(wanted_text.error());
    const auto& panel = parsed_panel_address();
    if (!panel) return std::unexpected(std::string("ovela_open_app_window: no panel address"));
    // The host check and the new process both use this parsed form: href(*wanted) is passed on,
    // not the caller's text.
    auto wanted = url::parse_url(*wanted_text);
    if (!wanted) return std::unexpected(std::string("bad address"));
    if (!is_panel_https(*wanted, *panel))
        return std::unexpected(std::string("foreign host refused"));
    std::error_code error;
    // On Linux this link names the running executable, however it was started, so neither the
    // search path nor the working directory matters.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    // The further instance shares the shell's standard streams; nobody waits for it.
    if (auto started = spawn_detached({program.string(), url::href(*wanted)}); !started) {
        return std::unexpected(started.error());
    }
    return nullptr;
}

}  // namespace ovela::shell

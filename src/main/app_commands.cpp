#include "src/main/app_commands.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "config/settings.hpp"
#include "framework/args.hpp"
#include "framework/url/url.hpp"
#include "src/main/own_page.hpp"

extern char** environ;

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

// Starts program with one argument, inheriting the standard streams. The child is reaped by a
// detached thread so that it never lingers as a zombie; nobody waits for its result.
std::expected<void, std::string> start_instance(const std::string& program, const std::string& argument) {
    std::string arg0 = program;
    std::string arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (failed != 0) return std::unexpected(std::system_category().message(failed));
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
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
    auto panel = url::parse_url(config::panel_address());
    if (!panel) return std::unexpected(std::string("ovela_open_app_window: no panel address"));
    auto wanted = url::parse_url(*wanted_text);
    if (!wanted) return std::unexpected(std::string("bad address"));
    if (wanted->scheme != "https" || !wanted->host || !panel->host || *wanted->host != *panel->host) {
        return std::unexpected(std::string("foreign host refused"));
    }
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    if (auto started = start_instance(program.string(), url::href(*wanted)); !started) {
        return std::unexpected(started.error());
    }
    return nullptr;
}

}  // namespace ovela::shell

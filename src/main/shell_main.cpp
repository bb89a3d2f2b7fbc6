#include "src/main/shell_main.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "config/settings.hpp"
#include "framework/gtk/application.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/display_name.hpp"
#include "src/main/setup.hpp"
#include "src/main/start_address.hpp"
#include "src/main/std_streams.hpp"
#include "src/signin/modes.hpp"

namespace ovela::shell {
namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

void set_env_flag(const char* name) { setenv(name, "1", 1); }

// The context is large; it is built once, on a thread with a stack big enough for it.
config::AppContext build_context_on_large_stack() {
    struct Job {
        std::optional<config::AppContext> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONTEXT_STACK_SIZE);
    pthread_t thread;
    const int failed = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
            static_cast<Job*>(raw)->context.emplace(config::app_context());
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        std::fputs("error while running ovela desktop shell: cannot start a thread\n", stderr);
        std::exit(1);
    }
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

}  // namespace

void shell_main(int argc, char** argv) {
    // A missing standard stream would let the next file or socket opened take its number and
    // receive the shell's diagnostics.
    ensure_standard_streams();
    {
        std::vector<std::string> args(argv, argv + argc);
        if (auto status = run_signin_mode_if_requested(args)) std::exit(*status);
    }

    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
        if (std::getenv(name) == nullptr) set_env_flag(name);
    }

    const std::vector<std::string> command_line(argv, argv + argc);
    std::string start_address = choose_start_address(command_line, config::panel_address());
    std::string display_name = app_display_name();

    fw::gtk::AppConfig app_config{
        build_context_on_large_stack(),
        dispatch_command,
        [name = std::move(display_name), start = std::move(start_address)](fw::App& app) mutable {
            return setup_app(app, std::move(name), std::move(start));
        },
    };
    auto ran = fw::gtk::run_application(std::move(app_config));
    if (!ran) {
        std::fprintf(stderr, "error while running ovela desktop shell: %s\n", ran.error().c_str());
        std::exit(1);
    }
    std::exit(*ran);
}

}  // namespace ovela::shell

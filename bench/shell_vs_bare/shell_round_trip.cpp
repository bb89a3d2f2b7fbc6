// The shell's side of the round-trip figures: the shell's own desktop layer, permission gate,
// dispatcher and command (`ovela_app_ready`), with arrivals timed where the shell's handler is
// entered. Marks in the arguments steer the phases as for the bare web view:
// {"mark":"in-flight"} starts the in-flight phase, {"mark":"done","calls":N} ends it.
//
//   shell_round_trip URL      (a page on the panel host of the test settings)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/shell_vs_bare/round_trip_clock.hpp"
#include "config/app_context.hpp"
#include "config/settings.hpp"
#include "framework/gtk/application.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/setup.hpp"

using namespace ovela;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_round_trip URL\n");
        return 64;
    }
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    const std::string address = argv[1];
    bench::RoundTripClock round_trips;

    fw::gtk::AppConfig app_config{
        config::app_context(),
        [&](fw::Request& request) {
            std::string mark;
            if (const auto* body = std::get_if<fw::Json>(&request.payload);
                body != nullptr && body->is_object() && body->contains("mark")) {
                mark = body->value("mark", "");
            }
            if (mark.empty()) {
                round_trips.call();
            } else if (mark == "in-flight") {
                round_trips.start_in_flight();
            } else if (mark == "done") {
                const auto& body = std::get<fw::Json>(request.payload);
                round_trips.end_in_flight(body.value("calls", std::uint64_t{0}),
                                          body.value("failures", std::uint64_t{0}),
                                          body.value("error", std::string()));
                std::printf("%s\n", round_trips.report().c_str());
                std::fflush(stdout);
            }
            return shell::dispatch_command(request);
        },
        [&](fw::App& app) -> fw::Status {
            auto window = shell::build_main_window(app, "Tomiva", address, address, "");
            if (!window) return std::unexpected(window.error());
            return {};
        },
    };
    app_config.settings = config::build_settings();
    auto ran = fw::gtk::run_application(std::move(app_config));
    if (!ran) {
        std::fprintf(stderr, "shell_round_trip: %s\n", ran.error().c_str());
        return 1;
    }
    return *ran;
}

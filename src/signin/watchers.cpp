#include "src/signin/watchers.hpp"

#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "framework/url/url.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "shared-signin/signin_dir.hpp"
#include "src/signin/log.hpp"

namespace ovela::shell {

bool check_signed_out_elsewhere(fw::Window& main, const std::string& start_address) {
    const std::int64_t stamp = signin::read_signed_out_at(signin::signin_dir());
    const std::int64_t seen = signin::load_seen_signed_out_at();
    if (stamp > seen) {
        signin::exchange_seen_signed_out_at(stamp);
        signin_log(
            "signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        (void)main.clear_all_browsing_data();
        if (auto start = url::parse_url(start_address))
            return main.navigate(url::href(*start)).has_value();
    }
    return main.current_address().has_value();
}

void on_main_window_event(fw::WindowEvent event, fw::Window& main,
                          const std::string& start_address) {
    if (event == fw::WindowEvent::FocusGained)
        (void)check_signed_out_elsewhere(main, start_address);
}

void signed_out_watcher(std::shared_ptr<fw::Window> main, std::string start_address,
                        std::chrono::milliseconds period) {
    do {
        std::this_thread::sleep_for(period);
    } while (check_signed_out_elsewhere(*main, start_address));
}

void install_signout_watchers(fw::App&, std::shared_ptr<fw::Window> main,
                              std::string start_address) {
    // The window keeps its listeners; a weak handle keeps it from keeping itself alive.
    std::weak_ptr<fw::Window> weak = main;
    (void)main->on_event([weak, start = start_address](fw::WindowEvent event) {
        if (auto window = weak.lock()) on_main_window_event(event, *window, start);
    });
    try {
        std::thread(signed_out_watcher, std::move(main), std::move(start_address), WATCH_PERIOD)
            .detach();
    } catch (const std::exception& e) {
        signin_log(std::string("cannot start the sign-out watcher: ") + e.what());
        std::abort();
    }
}

}  // namespace ovela::shell

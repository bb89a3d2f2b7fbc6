#pragma once
// The sign-out watchers: when another shell (or this one, through ovela_signin_forget) writes a
// newer sign-out stamp, the main window's browsing data are cleared and its start address is
// loaded again, so that the panel shows its own sign-in.
#include <chrono>
#include <memory>
#include <string>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace ovela::shell {

inline constexpr std::chrono::milliseconds WATCH_PERIOD{1500};

// One check against seen_signed_out_at. Answers whether the main window still answers: the
// navigation request was accepted, or (nothing new, or an address that does not parse) its
// current address could be had.
bool check_signed_out_elsewhere(fw::Window& main, const std::string& start_address);

// Checks when the main window gains the focus; every other event is ignored.
void on_main_window_event(fw::WindowEvent event, fw::Window& main,
                          const std::string& start_address);

// The watcher thread's body: sleeps `period`, checks, and ends at the first check that finds
// the main window gone.
void signed_out_watcher(std::shared_ptr<fw::Window> main, std::string start_address,
                        std::chrono::milliseconds period = WATCH_PERIOD);

// The focus listener on the main window (a failure to register is ignored) and the detached
// watcher thread (one that cannot be started stops the process).
void install_signout_watchers(fw::App& app, std::shared_ptr<fw::Window> main,
                              std::string start_address);

}  // namespace ovela::shell

#pragma once
// The page's control over its own window: size, close, front, frame, maximise, full screen.
#include <asio/awaitable.hpp>

#include "framework/command.hpp"

namespace ovela::shell {

// Arguments: the calling window, `op`, `width`, `height`. Answers null, the window system's
// text for the one operation whose failure counts, or "ovela_window_ctl: unknown op".
asio::awaitable<fw::CommandResult> ovela_window_ctl(fw::Request request);

}  // namespace ovela::shell

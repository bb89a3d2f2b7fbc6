#include "src/main/window_ctl.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "framework/args.hpp"

namespace ovela::shell {
namespace {

// Lower bound first, then upper bound.
double limited(std::optional<double> wanted, double fallback, double low, double high) {
    return std::min(std::max(wanted.value_or(fallback), low), high);
}

fw::CommandResult answer(const fw::Status& status) {
    if (!status) return std::unexpected(status.error());
    return fw::Json(nullptr);
}

}  // namespace

asio::awaitable<fw::CommandResult> ovela_window_ctl(fw::Request request) {
    auto window = fw::calling_window(request);
    if (!window) co_return std::unexpected(window.error());
    auto op = fw::required_arg<std::string>(request, "op");
    if (!op) co_return std::unexpected(op.error());
    auto width = fw::optional_arg<double>(request, "width");
    if (!width) co_return std::unexpected(width.error());
    auto height = fw::optional_arg<double>(request, "height");
    if (!height) co_return std::unexpected(height.error());

    fw::Window& w = **window;
    if (*op == "size") {
        const double inner_width = limited(*width, 1280, 320, 7680);
        const double inner_height = limited(*height, 800, 240, 4320);
        (void)w.set_fullscreen(false);
        (void)w.unmaximize();
        if (auto sized = w.set_inner_size(inner_width, inner_height); !sized)
            co_return std::unexpected(sized.error());
        (void)w.center();
        co_return fw::Json(nullptr);
    }
    if (*op == "close") co_return answer(w.close());
    if (*op == "front") {
        (void)w.show();
        co_return answer(w.set_focus());
    }
    if (*op == "framed") co_return answer(w.set_decorations(true));
    if (*op == "frameless") co_return answer(w.set_decorations(false));
    if (*op == "maximize") co_return answer(w.maximize());
    if (*op == "fullscreen") co_return answer(w.set_fullscreen(true));
    co_return std::unexpected(std::string("ovela_window_ctl: unknown op"));
}

}  // namespace ovela::shell

#pragma once
// Drags onto the test's display as another program would: the drag helper
// (tests/support/drag_source.cpp, OVELA_DRAG_SOURCE) runs as a client of its own, drags from its
// own window to a point of the screen with real pointer motion and drops there.
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/e2e/child.hpp"

namespace ovela::test {

struct DragOutcome {
    std::optional<int> status;  // 0: dropped; nothing: the helper did not end
    std::string output;         // what it printed: "dropped", or "failed: " and why
};

struct ScreenPoint {
    int x = 0, y = 0;
};

// The middle of a window whose inner position and size a page reported as the layer's window
// queries answer them ({"x":..,"y":..} and {"width":..,"height":..}).
inline std::optional<ScreenPoint> middle_of(const nlohmann::json& position,
                                            const nlohmann::json& size) {
    const auto number = [](const nlohmann::json& j, const char* key) -> std::optional<double> {
        if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return std::nullopt;
        return j[key].get<double>();
    };
    auto x = number(position, "x"), y = number(position, "y");
    auto width = number(size, "width"), height = number(size, "height");
    if (!x || !y || !width || !height || *width < 2 || *height < 2) return std::nullopt;
    return ScreenPoint{static_cast<int>(std::lround(*x + *width / 2)),
                       static_cast<int>(std::lround(*y + *height / 2))};
}

// kind is "--file" (what: an absolute path) or "--text".
inline DragOutcome drag_onto(const std::string& kind, const std::string& what, ScreenPoint to) {
    e2e::Child helper({OVELA_DRAG_SOURCE, kind, what, std::to_string(to.x), std::to_string(to.y)});
    DragOutcome outcome;
    // The helper gives each of its steps 30 s; this only catches a helper that hangs.
    outcome.status = helper.wait_exit(std::chrono::seconds(120));
    if (auto line = helper.wait_for([](const nlohmann::ordered_json& j) { return j.is_string(); },
                                    std::chrono::seconds(5)))
        outcome.output = line->get<std::string>();
    return outcome;
}

}  // namespace ovela::test

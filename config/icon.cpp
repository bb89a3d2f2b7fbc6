#include "config/icon.hpp"

namespace ovela::config {
namespace {

constexpr int SIZE = static_cast<int>(DEFAULT_WINDOW_ICON_SIZE);
constexpr int CORNER_RADIUS = 4;

// Outside the rounded square: pixel centre farther than the radius from its corner's centre.
constexpr bool in_rounded_square(int x, int y) {
    const int cx =
        x < CORNER_RADIUS ? CORNER_RADIUS : (x >= SIZE - CORNER_RADIUS ? SIZE - CORNER_RADIUS : -1);
    const int cy =
        y < CORNER_RADIUS ? CORNER_RADIUS : (y >= SIZE - CORNER_RADIUS ? SIZE - CORNER_RADIUS : -1);
    if (cx < 0 || cy < 0) return true;
    // Doubled coordinates keep the pixel centres (x + 0.5) integral.
    const int dx = 2 * x + 1 - 2 * cx;
    const int dy = 2 * y + 1 - 2 * cy;
    return dx * dx + dy * dy <= 4 * CORNER_RADIUS * CORNER_RADIUS;
}

// Two pages spread from a spine at the centre: the top edge dips and the bottom edge sags
// towards the spine, as an open book seen from the front.
constexpr bool in_book(int x, int y) {
    if (x < 2 || x > 13) return false;
    const int from_spine = x < 8 ? 7 - x : x - 8;  // 0 beside the spine, 5 at the outer edge
    const int top = from_spine >= 1 ? 4 : 5;
    const int bottom = from_spine >= 1 ? 11 : 12;
    return y >= top && y <= bottom;
}

// Three lines of text on each page, in the background's colour.
constexpr bool is_text_line(int x, int y) {
    return (y == 6 || y == 8 || y == 10) && ((x >= 3 && x <= 5) || (x >= 10 && x <= 12));
}

constexpr std::array<std::uint8_t, 1024> make_icon() {
    std::array<std::uint8_t, 1024> rgba{};
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const auto at = static_cast<std::size_t>((y * SIZE + x) * 4);
            if (!in_rounded_square(x, y)) continue;  // transparent black
            if (in_book(x, y) && !is_text_line(x, y)) {
                rgba[at] = 53, rgba[at + 1] = 53, rgba[at + 2] = 219;
            } else {
                rgba[at] = 248, rgba[at + 1] = 248, rgba[at + 2] = 250;
            }
            rgba[at + 3] = 255;
        }
    }
    return rgba;
}

}  // namespace

constinit const std::array<std::uint8_t, 1024> DEFAULT_WINDOW_ICON = make_icon();

}  // namespace ovela::config

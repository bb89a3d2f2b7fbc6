#pragma once
// The icon of every window that sets none of its own.
#include <array>
#include <cstdint>
#include <span>

namespace ovela::config {

inline constexpr std::uint32_t DEFAULT_WINDOW_ICON_SIZE = 16;

// 16 x 16 pixels, 8-bit RGBA, rows from the top, uncompressed.
extern const std::array<std::uint8_t, 1024> DEFAULT_WINDOW_ICON;

struct RgbaIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

}  // namespace ovela::config

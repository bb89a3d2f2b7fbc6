/*
 * Checks the page and the icon built into the program against known contents. The page must come
 * back byte for byte as the file in the source tree, and picked pixels of the icon must have fixed
 * colours or opacity. load_asset is called in two forms: by path alone on the built-in table, and
 * with a map the test puts together, so that a damaged stream can be tried without touching the
 * embedded bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/assets.hpp"
#include "config/icon.hpp"

namespace ovela::config {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which fails the comparison with the page instead of passing it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Assets, IndexIsThePlaceholderPage) {
    auto page = load_asset("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), 472u);
    EXPECT_EQ(*page, read_file(std::string(OVELA_SOURCE_DIR) + "/dist-stub/index.html"));
    EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--"));
    EXPECT_NE(page->find("placeholder"), std::string::npos);
    EXPECT_NE(page->find("<html><body></body></html>"), std::string::npos);
    // The tag is left open in the search text so that one with attributes is found too.
    EXPECT_EQ(page->find("<script"), std::string::npos);
    EXPECT_EQ(page->find("<style"), std::string::npos);
    // Stored compressed: the program carries less than the page.
    const AssetMap map = embedded_assets();
    ASSERT_EQ(map.assets.size(), 1u);
    EXPECT_EQ(map.assets[0].key, "/index.html");
    EXPECT_LT(map.assets[0].compressed.size(), page->size());
}

TEST(Assets, LookupByPath) {
    const std::string index = *load_asset("/index.html");
    for (const char* same : {"index.html", "/", ""}) EXPECT_EQ(load_asset(same), index) << same;
    // Apart from the short forms above, a path has to match exactly: letter case, a trailing
    // slash, a doubled slash and ".." are not smoothed over.
    for (const char* missing : {"/index.htm", "/INDEX.HTML", "/index.html/", "//index.html",
                                "/../index.html", "/favicon.ico"})
        EXPECT_FALSE(load_asset(missing).has_value()) << missing;
}

TEST(Assets, DamagedStreamIsNotServed) {
    const std::string_view good = embedded_assets().assets[0].compressed;
    // Three kinds of damage: a stream cut at half its length, a whole stream with four bytes after
    // its end, and bytes that never were a stream. The second shows that decoding a full page is
    // not enough; leftover input also counts as damage.
    const std::string truncated(good.substr(0, good.size() / 2));
    std::string trailing(good);
    trailing += "junk";
    const std::string garbage = "\xff\xfe not brotli at all";
    for (const std::string& stream : {truncated, trailing, garbage}) {
        AssetMap map{{Asset{"/index.html", stream}}};
        EXPECT_FALSE(load_asset(map, "/index.html").has_value());
    }
}

TEST(Icon, RoundedNearWhiteSquareWithBlueBook) {
    // This stops the test on a wrong size, because the pixel lookup below indexes without a bounds
    // check.
    ASSERT_EQ(DEFAULT_WINDOW_ICON.size(), 16u * 16u * 4u);
    auto pixel = [](int x, int y) {
        // Pixels lie row by row, four bytes each with opacity last: (7, 7) starts at byte (7 * 16
        // + 7) * 4 = 476.
        const auto at = static_cast<std::size_t>((y * 16 + x) * 4);
        return std::array<int, 4>{DEFAULT_WINDOW_ICON[at], DEFAULT_WINDOW_ICON[at + 1],
                                  DEFAULT_WINDOW_ICON[at + 2], DEFAULT_WINDOW_ICON[at + 3]};
    };
    // The four corners and two neighbours of the top left one are fully transparent, which makes
    // the rounding; their colour bytes do not matter.
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}, {1, 0}, {0, 1}})
        EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
    for (auto [x, y] :
         {std::pair{7, 7}, {8, 8}, {7, 8}, {8, 7}, {4, 7}, {11, 9}, {7, 12}, {2, 4}}) {
        const auto p = pixel(x, y);
        EXPECT_EQ(p, (std::array<int, 4>{53, 53, 219, 255})) << x << "," << y;
    }
    // Background: opaque and near white, along the edges' middles and inside the margin.
    for (auto [x, y] : {std::pair{8, 0}, {0, 8}, {15, 8}, {8, 15}, {1, 1}, {8, 2}}) {
        const auto p = pixel(x, y);
        EXPECT_EQ(p[3], 255) << x << "," << y;
        // If the smallest of the three colour values reaches 240, the other two do as well.
        EXPECT_GE(std::min({p[0], p[1], p[2]}), 240) << x << "," << y;
    }
    // The book is symmetric about the spine.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, y), pixel(15 - x, y)) << x << "," << y;
}

}  // namespace
}  // namespace ovela::config

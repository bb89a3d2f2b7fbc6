#pragma once
// The pages built into the program, stored brotli-compressed and inflated when served.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovela::config {

struct Asset {
    std::string key;              // "/index.html"
    std::string_view compressed;  // brotli stream, static storage
};

struct AssetMap {
    std::vector<Asset> assets;
};

// The table compiled into the program: one row, "/index.html".
AssetMap embedded_assets();

// Looks path up as a key ("index.html" and "/index.html" name the same asset; "" and "/" name
// "/index.html") and inflates it. Nothing when no asset has that key or it does not inflate.
std::optional<std::string> load_asset(const AssetMap& map, std::string_view path);
std::optional<std::string> load_asset(std::string_view path);  // from embedded_assets()

}  // namespace ovela::config

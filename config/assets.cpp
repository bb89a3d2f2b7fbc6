#include "config/assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace ovela::config {

extern const std::string_view EMBEDDED_INDEX_HTML_BR;

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> inflate(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    std::string out;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    char buffer[4096];
    while (true) {
        auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t available_out = sizeof buffer;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional(out) : std::nullopt;
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    }
}

}  // namespace

AssetMap embedded_assets() { return AssetMap{{Asset{"/index.html", EMBEDDED_INDEX_HTML_BR}}}; }

std::optional<std::string> load_asset(const AssetMap& map, std::string_view path) {
    std::string key;
    if (path.empty() || path == "/") {
        key = "/index.html";
    } else {
        if (path.front() != '/') key = "/";
        key.append(path);
    }
    for (const Asset& asset : map.assets) {
        if (asset.key == key) return inflate(asset.compressed);
    }
    return std::nullopt;
}

std::optional<std::string> load_asset(std::string_view path) {
    static const AssetMap map = embedded_assets();
    return load_asset(map, path);
}

}  // namespace ovela::config

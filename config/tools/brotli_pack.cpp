// Build step: compresses one file with brotli at the highest quality.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: brotli_pack IN OUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "brotli_pack: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()) + 16);
    std::size_t size = output.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                               &size, output.data())) {
        std::fputs("brotli_pack: compression failed\n", stderr);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "brotli_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

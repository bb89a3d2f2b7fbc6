// Parse, serialise, re-parse: a serialised URL must read back as itself, with and without a
// base. The pattern compiler gets the same input, to see that it never misbehaves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/pattern.hpp"
#include "url/url.hpp"

namespace {

using namespace ovela::url;

void check_round_trip(std::string_view input, const Url* base) {
    auto url = parse_url(input, base);
    if (!url) return;
    const auto first = href(*url);
    // Every component function must run on whatever the parser made.
    const auto seen = protocol(*url) + host(*url) + hostname(*url) + port(*url) + pathname(*url) +
                      search(*url) + hash(*url) + origin(*url);
    (void)seen;
    auto again = parse_url(first);
    if (!again) {
        std::fprintf(stderr, "href %s does not parse again: %s\n", first.c_str(),
                     again.error().c_str());
        std::abort();
    }
    if (href(*again) != first) {
        std::fprintf(stderr, "href %s reads back as %s\n", first.c_str(), href(*again).c_str());
        std::abort();
    }
}

const Url& fixed_base(int which) {
    static const Url bases[] = {
        *parse_url("https://user:pw@app.ovela.ir:8443/app/lexmora?standalone=1#top"),
        *parse_url("file:///C:/dir/file"),
        *parse_url("sc://host/a/b?q"),
        *parse_url("sc:opaque"),
    };
    return bases[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_round_trip(input, nullptr);
    for (int i = 0; i < 4; ++i) check_round_trip(input, &fixed_base(i));

    auto pattern = compile_url_pattern(input);
    if (pattern) {
        auto url = parse_url(input);
        if (url) (void)matches(*pattern, *url);
        (void)matches(*pattern, fixed_base(0));
    }
    return 0;
}

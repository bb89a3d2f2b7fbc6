// Any text a page may send as a call: the layer's fast JSON reader refuses every text nested
// deeper than its bound and otherwise accepts exactly what the general reader accepts, giving
// the same value, kind of number and key order included. The general reader is asked only
// about texts within the bound: it copies deeper values recursively.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/json_parse.hpp"

namespace {

using ovela::fw::Json;

// The same value with the same kinds: the general comparison takes 0 and -0.0 or 1 and 1.0
// for equal, but the argument reader does not (an integer is not a floating-point number).
// is_number_integer() is true for both signed and unsigned integers.
bool same(const Json& a, const Json& b) {
    // Signed and unsigned integers read alike everywhere: only the value counts.
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            auto i = a.begin();
            auto j = b.begin();
            for (; i != a.end(); ++i, ++j)
                if (i.key() != j.key() || !same(*i, *j)) return false;
            return true;
        }
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t k = 0; k < a.size(); ++k)
                if (!same(a[k], b[k])) return false;
            return true;
        }
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            return (x == y && std::signbit(x) == std::signbit(y)) || (x != x && y != y);
        }
        default:
            return a == b;
    }
}

// The deepest nesting of arrays and objects, counting brackets outside strings: exact for a
// JSON text, some number for any other. Both readers end a text at a NUL byte outside a string.
std::size_t nesting(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0' && !in_string) break;
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fast = ovela::fw::parse_json(text);
    if (nesting(text) > ovela::fw::MAX_JSON_DEPTH) {
        if (fast) {
            std::fprintf(stderr, "accepted a text nested deeper than the bound\n");
            std::abort();
        }
        return 0;
    }
    const Json general = Json::parse(text.begin(), text.end(), nullptr, false);
    if (general.is_discarded() != !fast.has_value()) {
        std::fprintf(stderr, "accepted by %s only\n",
                     fast ? "the fast reader" : "the general reader");
        std::abort();
    }
    if (fast && !same(*fast, general)) {
        std::fprintf(stderr, "fast %s\ngeneral %s\n",
                     fast->dump(-1, ' ', false, Json::error_handler_t::replace).c_str(),
                     general.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
        std::abort();
    }
    return 0;
}

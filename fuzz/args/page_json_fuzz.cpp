// Any text a page may send as a call: the layer's fast JSON reader accepts exactly what the
// general reader accepts, and gives the same value, kind of number and key order included.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fast = ovela::fw::parse_json(text);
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

#include "src/signin/enabled.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace ovela::shell {

bool shared_signin_enabled_by(const char* value) {
    if (value == nullptr) return true;
    const std::string_view text(value);
    return !base::valid_utf8(text) || base::trim_white_space(text) != "0";
}

bool shared_signin_enabled() {
    return shared_signin_enabled_by(std::getenv("OVELA_SHARED_SIGNIN"));
}

}  // namespace ovela::shell

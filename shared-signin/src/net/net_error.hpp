#pragma once
#include <cstdint>

namespace ovela::signin {

// Outcome of a failed sign-in request. Its cause is dropped, never logged or shown.
enum class NetError : std::uint8_t {
    Rejected = 0,     // status 401 or 403
    Unavailable = 1,  // not sent, no reply head in time, or another status outside 200-299
    BadReply = 2,     // a 2xx body that cannot be read in time, is not JSON or lacks a field
};

}  // namespace ovela::signin

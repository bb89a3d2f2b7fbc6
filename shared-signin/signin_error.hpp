#pragma once
// Why a sign-in operation failed, and the word each caller reports it by.
#include <cstdint>
#include <string>

#include "shared-signin/src/net/net_error.hpp"

namespace ovela::signin {

struct SigninError {
    enum Kind : std::uint8_t { Busy = 0, Refused = 1, NoVault = 2, Other = 3 };
    Kind kind = Other;
    std::string text;  // for Other: "unavailable", "bad-reply", "bad-token" or "bad-ticket"

    // "busy", "refused", "no-vault", or the text of Other.
    std::string word() const;
};

// Rejected -> Refused; Unavailable -> Other "unavailable"; BadReply -> Other "bad-reply".
SigninError signin_error_from(NetError error);

}  // namespace ovela::signin

/*
 * Maps a failed request's NetError to the sign-in error, and that error to the single word callers
 * report; text counts only for Other.
 */
#include "shared-signin/signin_error.hpp"

namespace ovela::signin {

std::string SigninError::word() const {
    switch (kind) {
        case Busy:
            return "busy";
        case Refused:
            return "refused";
        case NoVault:
            return "no-vault";
        case Other:
            break;
    }
    return text;
}

SigninError signin_error_from(NetError error) {
    switch (error) {
        case NetError::Rejected:
            return {SigninError::Refused, {}};
        case NetError::Unavailable:
            return {SigninError::Other, "unavailable"};
        case NetError::BadReply:
            break;
    }
    // BadReply leaves the switch and lands here, as would a value outside the enum.
    return {SigninError::Other, "bad-reply"};
}

}  // namespace ovela::signin

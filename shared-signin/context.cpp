/*
 * Fills the context by braced initialization, so the values must follow the struct's member order.
 */
#include "shared-signin/context.hpp"

namespace ovela::signin {

SigninContext make_signin_context(SigninDir dir, ClientSettings settings) {
    return SigninContext{vault_identity(), std::move(dir), signin_http_client(std::move(settings)),
                         LOCK_WAIT};
}

}  // namespace ovela::signin

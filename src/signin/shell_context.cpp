#include "src/signin/shell_context.hpp"

#include "config/settings.hpp"

namespace ovela::shell {

signin::SigninContext shell_signin_context(signin::SigninDir dir) {
    return signin::make_signin_context(
        std::move(dir), signin::default_client_settings(config::app_origin(),
                                                        config::build_settings().extra_ca_file));
}

}  // namespace ovela::shell

#include "src/signin/modes.hpp"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "shared-signin/signin_dir.hpp"
#include "shared-signin/src/net/sign_out.hpp"
#include "shared-signin/vault.hpp"
#include "src/main/std_streams.hpp"
#include "src/signin/shell_context.hpp"

namespace ovela::shell {
namespace {

constexpr std::string_view STATE_SWITCH = "--ovela-signin-state";
constexpr std::string_view SIGNOUT_SWITCH = "--ovela-signout";

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
    return std::any_of(args.begin(), args.end(),
                       [wanted](const std::string& arg) { return arg == wanted; });
}

}  // namespace

std::optional<SigninMode> select_signin_mode(const std::vector<std::string>& args) {
    if (has_argument(args, STATE_SWITCH)) return SigninMode::State;
    if (has_argument(args, SIGNOUT_SWITCH)) return SigninMode::SignOut;
    return std::nullopt;
}

int run_state_mode() {
    auto context = shell_signin_context(signin::signin_dir());
    auto record = signin::read_shared_record(context.vault);
    // A vault that cannot be read is reported as signed out, its text unshown.
    const bool signed_in = record && record->has_value();
    write_to_stream(STDOUT_FILENO,
                    signed_in ? "shared sign-in: signed in\n" : "shared sign-in: signed out\n");
    return 0;
}

int run_signout_mode() {
    auto context = shell_signin_context(signin::signin_dir());
    auto result = signin::sign_out(context);
    if (!result) {
        write_to_stream(STDERR_FILENO,
                        "shared sign-in: sign-out failed (" + result.error().word() + ")\n");
        return 2;
    }
    write_to_stream(STDOUT_FILENO, result->had_record
                                       ? "shared sign-in: signed out (record removed)\n"
                                       : "shared sign-in: signed out (no record)\n");
    return 0;
}

std::optional<int> run_signin_mode_if_requested(const std::vector<std::string>& args) {
    auto mode = select_signin_mode(args);
    if (!mode) return std::nullopt;
    ensure_standard_streams();
    return *mode == SigninMode::State ? run_state_mode() : run_signout_mode();
}

}  // namespace ovela::shell

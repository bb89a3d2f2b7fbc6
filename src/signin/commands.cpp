#include "src/signin/commands.hpp"

#include <exception>
#include <filesystem>
#include <utility>

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/url/url.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "shared-signin/signin_dir.hpp"
#include "shared-signin/vault.hpp"
#include "src/main/own_page.hpp"
#include "src/main/panel_address.hpp"
#include "src/signin/enabled.hpp"
#include "src/signin/log.hpp"
#include "src/signin/shell_context.hpp"
#include "src/signin/workers.hpp"

namespace ovela::shell {
namespace {

using WorkerOutcome = std::expected<bool, signin::SigninError>;

fw::CommandResult refuse(std::string text) { return std::unexpected(std::move(text)); }

// Runs a worker on the blocking pool; "worker" when it did not come back with an outcome.
template <class F>
asio::awaitable<std::expected<bool, std::string>> on_blocking_pool(fw::App& app, F worker) {
    std::expected<WorkerOutcome, std::string> finished = std::unexpected(std::string("worker"));
    try {
        // g++ 12 destroys the closure that run_blocking hands to the pool twice; a closure
        // holding only a pointer survives that, and the worker itself stays in this frame,
        // which outlives the await.
        finished = co_await app.runtime().run_blocking([job = &worker] { return (*job)(); });
    } catch (...) {
        // The pool refused the task or the await was torn down: it did not finish.
        finished = std::unexpected(std::string("worker"));
    }
    if (!finished) co_return std::unexpected(std::string("worker"));
    if (!*finished) co_return std::unexpected(finished->error().word());
    co_return **finished;
}

// The steps mint and share have in common; argument_key names the token the worker takes.
template <class Worker>
asio::awaitable<fw::CommandResult> store_shared_record(fw::Request request,
                                                       const char* argument_key, Worker worker) {
    auto window = fw::calling_window(request);
    if (!window) co_return refuse(window.error());
    auto argument = fw::required_arg<std::string>(request, argument_key);
    if (!argument) co_return refuse(argument.error());
    if (!is_own_page(request.caller)) co_return refuse("no");
    if (!shared_signin_enabled()) co_return fw::Json(false);

    // Named, not a temporary: g++ 12 destroys a temporary argument of an awaited coroutine
    // call twice.
    auto job = [dir = signin::signin_dir(), text = std::move(*argument), worker]() mutable {
        return worker(std::move(dir), std::move(text));
    };
    auto outcome = co_await on_blocking_pool(*request.app, std::move(job));
    if (!outcome) co_return refuse(outcome.error());
    co_return fw::Json(*outcome);
}

}  // namespace

fw::CommandResult ovela_signin_state(const fw::Request& request) {
    auto window = fw::calling_window(request);
    if (!window) return refuse(window.error());
    if (!is_own_page(request.caller)) return refuse("no");
    fw::Json answer = fw::Json::object();
    if (!shared_signin_enabled()) {
        answer["signed_in"] = false;
        return answer;
    }
    bool signed_in = false;
    {
        auto context = shell_signin_context(signin::signin_dir());
        auto record = signin::read_shared_record(context.vault);
        signed_in = record && record->has_value();
    }
    answer["signed_in"] = signed_in;
    return answer;
}

asio::awaitable<fw::CommandResult> ovela_signin_mint(fw::Request request) {
    co_return co_await store_shared_record(std::move(request), "access", mint_worker);
}

asio::awaitable<fw::CommandResult> ovela_signin_share(fw::Request request) {
    co_return co_await store_shared_record(std::move(request), "ticket", adopt_worker);
}

asio::awaitable<std::expected<bool, std::string>> forget_shared_record(fw::App& app) {
    if (!shared_signin_enabled()) co_return false;
    auto job = [dir = signin::signin_dir()]() mutable { return forget_worker(std::move(dir)); };
    co_return co_await on_blocking_pool(app, std::move(job));
}

asio::awaitable<fw::CommandResult> ovela_signin_forget(fw::Request request) {
    auto had_record = co_await forget_shared_record(*request.app);
    if (!had_record) co_return refuse(had_record.error());
    co_return fw::Json(*had_record);
}

asio::awaitable<fw::CommandResult> ovela_signin_forget_here(fw::Request request) {
    auto window = fw::calling_window(request);
    if (!window) co_return refuse(window.error());
    if (!is_own_page(request.caller)) co_return refuse("no");

    auto had_record = co_await forget_shared_record(*request.app);
    if (!had_record) co_return refuse(had_record.error());

    // Our own stamp counts as seen, so this process's watchers leave the window alone.
    signin::exchange_seen_signed_out_at(signin::read_signed_out_at(signin::signin_dir()));
    signin_log("forget: this app clears its cookies now");
    (void)(*window)->clear_all_browsing_data();
    if (const auto& panel = parsed_panel_address()) (void)(*window)->navigate(url::href(*panel));
    co_return fw::Json(*had_record);
}

}  // namespace ovela::shell

#pragma once
// Runs one asynchronous command body to its end on a private event loop.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "framework/command.hpp"

namespace ovela::testing {

inline fw::CommandResult run_task(asio::awaitable<fw::CommandResult> task) {
    asio::io_context loop;
    auto done = asio::co_spawn(loop, std::move(task), asio::use_future);
    loop.run();
    return done.get();
}

}  // namespace ovela::testing

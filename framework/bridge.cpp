#include "framework/bridge.hpp"

#include <exception>

#include "config/identity.hpp"

namespace ovela::fw {

Bridge::Bridge(App& app, std::shared_ptr<const config::CommandTable> table, EventHub& events,
               CommandHandler handler, WindowLister list_windows)
    : app_(app),
      events_(events),
      handler_(std::move(handler)),
      gate_(std::move(table)),
      layer_{app_, events_, config::app_identity(), std::move(list_windows)} {}

void Bridge::handle(Request request) {
    if (request.app == nullptr) request.app = &app_;
    const Resolver resolver = request.resolver;
    if (!gate_.decide(call_site(request)).accepted) {
        resolver.resolve(std::unexpected(acl_refusal(request.name)));
        return;
    }
    // Nothing a command throws may reach the window system's callback that called us.
    try {
        if (request.name.starts_with("plugin:")) {
            if (auto result = run_layer_command(layer_, request)) {
                resolver.resolve(std::move(*result));
                return;
            }
        } else if (handler_ && handler_(request)) {
            return;
        }
        resolver.resolve(std::unexpected(command_not_found(request.name)));
    } catch (const std::exception& error) {
        resolver.resolve(std::unexpected(std::string(error.what())));
    } catch (...) {
        resolver.resolve(std::unexpected(std::string("command failed")));
    }
}

}  // namespace ovela::fw

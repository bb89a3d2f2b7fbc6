#pragma once
// The readiness and gate commands and the further-instance command.
#include "framework/command.hpp"

namespace ovela::shell {

fw::CommandResult ovela_gate_open(const fw::Request& request);
fw::CommandResult ovela_gate_show(const fw::Request& request);
fw::CommandResult ovela_app_ready(const fw::Request& request);
fw::CommandResult ovela_open_app_window(const fw::Request& request);

}  // namespace ovela::shell

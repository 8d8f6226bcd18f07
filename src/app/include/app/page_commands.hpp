// The application's thirteen own page commands: the shell's and those of global dictation.
#pragma once

#include <span>

#include "framework/commands.hpp"
#include "shell/command_dispatcher.hpp"

namespace scrivan::app {

std::span<const shell::PageCommand> application_commands();

// The command dispatcher installed at start-up.
bool dispatch_application_command(framework::CommandCall& call);

}  // namespace scrivan::app

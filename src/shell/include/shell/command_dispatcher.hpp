// The application's own page commands (names without the "plugin:" prefix).
#pragma once

#include <span>
#include <string_view>

#include "framework/command_table.hpp"

namespace scrivan::shell {

using framework::CommandRuns;
using framework::dispatch_from_table;
using framework::PageCommand;

// The commands whose bodies exist in this build.
std::span<const PageCommand> page_commands();

// The application's command dispatcher. A name matches only as a whole, byte for byte; a call
// that matches no command is left unanswered and reported as not handled, so the framework
// answers "Command {} not found". A command for a runtime worker is reported as handled at once
// and answered from the worker.
bool dispatch_page_command(framework::CommandCall& call);

}  // namespace scrivan::shell

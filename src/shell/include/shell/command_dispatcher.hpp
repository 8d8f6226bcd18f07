// The application's own page commands (names without the "plugin:" prefix).
#pragma once

#include <span>
#include <string_view>

#include "framework/commands.hpp"

namespace scrivan::shell {

// One command: its exact name and the runner that reads its arguments, runs its body and answers
// the call (at once, or from a task of the asynchronous runtime).
struct PageCommand {
  std::string_view name;
  void (*run)(framework::CommandCall&& call);
};

// The commands whose bodies exist in this build.
std::span<const PageCommand> page_commands();

// The application's command dispatcher. A name matches only as a whole, byte for byte; a call
// that matches no command is left unanswered and reported as not handled, so the framework
// answers "Command {} not found".
bool dispatch_page_command(framework::CommandCall& call);

}  // namespace scrivan::shell

// The application's own page commands (names without the "plugin:" prefix).
#pragma once

#include <span>
#include <string_view>

#include "framework/commands.hpp"

namespace scrivan::shell {

// Where a command runs: within the framework's delivery of the call on the UI thread, or on a
// worker of the asynchronous runtime (for bodies that may block).
enum class CommandRuns { AtOnce, OnRuntimeWorker };

// One command: its exact name, where it runs, and the runner that reads its arguments, runs its
// body and answers the call exactly once.
struct PageCommand {
  std::string_view name;
  CommandRuns runs;
  void (*run)(framework::CommandCall&& call);
};

// The commands whose bodies exist in this build.
std::span<const PageCommand> page_commands();

// The application's command dispatcher. A name matches only as a whole, byte for byte; a call
// that matches no command is left unanswered and reported as not handled, so the framework
// answers "Command {} not found". A command for a runtime worker is reported as handled at once
// and answered from the worker.
bool dispatch_page_command(framework::CommandCall& call);
bool dispatch_from_table(framework::CommandCall& call, std::span<const PageCommand> commands);

}  // namespace scrivan::shell

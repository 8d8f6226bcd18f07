/*
 * Looks a command up by name in a table and runs the first match, either at once or on a worker,
 * inside the failure boundary both ways.
 */
#include "framework/command_table.hpp"

#include <algorithm>

namespace scrivan::framework {

bool run_from_table(std::string_view command, CommandCall& call,
                    std::span<const PageCommand> commands) {
  const auto matched = std::ranges::find(commands, command, &PageCommand::name);
  // The call has not been moved yet, so the caller can still answer it.
  if (matched == commands.end())
    return false;
  if (matched->runs == CommandRuns::OnRuntimeWorker) {
    answer_command_later(std::move(call), [run = matched->run](CommandCall task_call) {
      run(std::move(task_call));
    });
  } else {
    run_within_failure_boundary(std::move(call), matched->run);
  }
  return true;
}

bool dispatch_from_table(CommandCall& call, std::span<const PageCommand> commands) {
  const std::string name = call.name();
  return run_from_table(name, call, commands);
}

}  // namespace scrivan::framework

/*
 * Builds the single table of page commands, the shell's followed by those of dictation, and
 * dispatches calls through it. Each run function here takes over one call, reads what it needs
 * from it, lets global_dictation do the work and answers. Reading comes first because answering
 * moves the call away. A call whose Dictation or argument cannot be had is answered with that
 * error instead.
 */
#include "app/page_commands.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "global_dictation/commands.hpp"
#include "global_dictation/dictation.hpp"
#include "global_dictation/models.hpp"

namespace scrivan::app {
namespace {

using global_dictation::Dictation;
using shell::CommandRuns;
using shell::PageCommand;

// The Dictation injected under the argument name "dictation", or the call rejected.
std::shared_ptr<Dictation> injected_dictation(framework::CommandCall& call) {
  // On success the call stays with the caller, who still has to answer it. On a null return it has
  // already been answered and moved from, so the caller must return without touching it.
  auto dictation = framework::command_state<Dictation>(call, "dictation");
  if (!dictation) {
    framework::answer_command(std::move(call), std::unexpected(dictation.error()));
    return nullptr;
  }
  return std::move(*dictation);
}

// The text is copied into a string of its own, so the view need only last for this call, and a
// temporary as argument is fine.
void answer_text(framework::CommandCall&& call, std::string_view text) {
  framework::answer_command(std::move(call), framework::Json(std::string(text)));
}

void run_status(framework::CommandCall&& call) {
  if (const auto dictation = injected_dictation(call)) {
    answer_text(std::move(call), global_dictation::dictation_status_answer(*dictation));
  }
}

void run_set_enabled(framework::CommandCall&& call) {
  // Read before injected_dictation, which moves the call away when it fails.
  const auto app = framework::command_application(call);
  const auto dictation = injected_dictation(call);
  if (!dictation) {
    return;
  }
  // Comes after the Dictation check, so a call that lacks both is answered with the Dictation
  // error.
  const auto enabled = framework::command_argument<bool>(call, "enabled");
  if (!enabled) {
    framework::answer_command(std::move(call), std::unexpected(enabled.error()));
    return;
  }
  // The page gets the value this function returns, which need not equal the one it asked for.
  const bool stored = global_dictation::global_dictation_set_enabled(app, *dictation, *enabled);
  framework::answer_command(std::move(call), framework::Json(stored));
}

void run_model_status(framework::CommandCall&& call) {
  const auto app = framework::command_application(call);
  if (const auto dictation = injected_dictation(call)) {
    answer_text(std::move(call), global_dictation::global_dictation_model_status(app, *dictation));
  }
}

void run_accessibility(framework::CommandCall&& call) {
  const auto app = framework::command_application(call);
  answer_text(std::move(call), global_dictation::global_dictation_accessibility(app));
}

void run_download_model(framework::CommandCall&& call) {
  const auto app = framework::command_application(call);
  if (auto dictation = injected_dictation(call)) {
    // Hands over this function's own reference to the shared Dictation, which is why the pointer
    // is not const here; it is empty afterwards.
    const bool answer =
        global_dictation::global_dictation_download_model(app, std::move(dictation));
    framework::answer_command(std::move(call), framework::Json(answer));
  }
}

void run_request_accessibility(framework::CommandCall&& call) {
  const auto app = framework::command_application(call);
  answer_text(std::move(call), global_dictation::global_dictation_request_accessibility(app));
}

void run_open_accessibility_settings(framework::CommandCall&& call) {
  framework::answer_command(
      std::move(call),
      framework::Json(global_dictation::global_dictation_open_accessibility_settings()));
}

// The names are what pages send, so renaming one breaks its callers. A new command needs only a
// run function and an entry here.
constexpr std::array dictation_commands{
    PageCommand{"global_dictation_status", CommandRuns::AtOnce, &run_status},
    PageCommand{"global_dictation_set_enabled", CommandRuns::AtOnce, &run_set_enabled},
    PageCommand{"global_dictation_model_status", CommandRuns::AtOnce, &run_model_status},
    PageCommand{"global_dictation_accessibility", CommandRuns::AtOnce, &run_accessibility},
    PageCommand{"global_dictation_download_model", CommandRuns::AtOnce, &run_download_model},
    PageCommand{"global_dictation_request_accessibility", CommandRuns::AtOnce,
                &run_request_accessibility},
    PageCommand{"global_dictation_open_accessibility_settings", CommandRuns::AtOnce,
                &run_open_accessibility_settings},
};

std::vector<PageCommand> combined_commands() {
  // The begin and end iterators come from two separate calls, so both must view the same storage.
  std::vector<PageCommand> commands(shell::page_commands().begin(), shell::page_commands().end());
  commands.insert(commands.end(), dictation_commands.begin(), dictation_commands.end());
  return commands;
}

}  // namespace

std::span<const PageCommand> application_commands() {
  // Built on the first call and kept until the process ends, so the returned span stays valid for
  // callers. Initialization of a local static is thread-safe.
  static const std::vector<PageCommand> commands = combined_commands();
  return commands;
}

bool dispatch_application_command(framework::CommandCall& call) {
  return shell::dispatch_from_table(call, application_commands());
}

}  // namespace scrivan::app

/*
 * Connects the page's command names to the shell's features through one constant table, which
 * serves both the listing and the dispatch. A body reads its argument, if it has one, calls the
 * feature and turns the result into an answer. Answering consumes the call by move, so whatever a
 * body needs from the call, such as the application handle, has to be read first.
 */
#include "shell/command_dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "shell/disk_encryption.hpp"
#include "shell/dropped_audio.hpp"
#include "shell/launch_at_login.hpp"
#include "shell/letter_notifications.hpp"
#include "shell/tray.hpp"

namespace scrivan::shell {
namespace {

// Null answers the page's call with null; an error text rejects it.
void answer_unit(framework::CommandCall&& call, framework::Result<void> result) {
  if (result) {
    framework::answer_command(std::move(call), framework::Json(nullptr));
  } else {
    framework::answer_command(std::move(call), std::unexpected(std::move(result.error())));
  }
}

void run_set_tray_badge_count(framework::CommandCall&& call) {
  // An argument that cannot be read as an unsigned 32-bit number rejects the call before the tray
  // is touched.
  const auto count = framework::command_argument<std::uint32_t>(call, "count");
  if (!count) {
    framework::answer_command(std::move(call), std::unexpected(count.error()));
    return;
  }
  auto result = set_tray_badge_count(framework::command_application(call), *count);
  answer_unit(std::move(call), std::move(result));
}

void run_notify_letter_ready(framework::CommandCall&& call) {
  auto letter_id = framework::command_argument<std::string>(call, "letterId");
  if (!letter_id) {
    framework::answer_command(std::move(call), std::unexpected(letter_id.error()));
    return;
  }
  // The result is kept in a local because the feature call still reads the application from the
  // call, which the next line moves away.
  auto result = notify_letter_ready(framework::command_application(call), std::move(*letter_id));
  answer_unit(std::move(call), std::move(result));
}

// A boolean answers the page's call with true or false; an error text rejects it.
void answer_boolean(framework::CommandCall&& call, framework::Result<bool> result) {
  if (result) {
    framework::answer_command(std::move(call), framework::Json(*result));
  } else {
    framework::answer_command(std::move(call), std::unexpected(std::move(result.error())));
  }
}

void run_remove_staged_drop(framework::CommandCall&& call) {
  const auto path = framework::command_argument<std::string>(call, "path");
  if (!path) {
    framework::answer_command(std::move(call), std::unexpected(path.error()));
    return;
  }
  auto result = remove_staged_drop(framework::command_application(call), *path);
  answer_unit(std::move(call), std::move(result));
}

void run_set_launch_at_login(framework::CommandCall&& call) {
  const auto enabled = framework::command_argument<bool>(call, "enabled");
  if (!enabled) {
    framework::answer_command(std::move(call), std::unexpected(enabled.error()));
    return;
  }
  // Taken before the call is moved into the shared pointer below; afterwards the call no longer
  // holds its contents.
  const auto app = framework::command_application(call);
  // The answer comes later, after this body has returned, so the callback must own the call.
  // std::function requires a copyable callable, hence a shared pointer instead of a call moved
  // into the lambda.
  auto pending = std::make_shared<framework::CommandCall>(std::move(call));
  set_launch_at_login(app, *enabled, [pending](framework::Result<bool> result) {
    // Moves the call out of the shared pointer, so the callback may run only once; a second run
    // would answer with a moved-from call.
    answer_boolean(std::move(*pending), std::move(result));
  });
}

void run_get_launch_at_login(framework::CommandCall&& call) {
  auto result = get_launch_at_login(framework::command_application(call));
  answer_boolean(std::move(call), std::move(result));
}

void run_is_full_disk_encryption_enabled(framework::CommandCall&& call) {
  const auto enabled = is_full_disk_encryption_enabled();
  framework::answer_command(std::move(call),
                            enabled ? framework::Json(*enabled) : framework::Json(nullptr));
}

// AtOnce is used for bodies whose features belong on the UI thread, such as notify_letter_ready;
// reading the login registration belongs on a runtime worker. Moving an entry to the other mode
// changes the thread its feature runs on.
constexpr std::array command_table{
    PageCommand{"set_tray_badge_count", CommandRuns::AtOnce, &run_set_tray_badge_count},
    PageCommand{"notify_letter_ready", CommandRuns::AtOnce, &run_notify_letter_ready},
    PageCommand{"remove_staged_drop", CommandRuns::AtOnce, &run_remove_staged_drop},
    PageCommand{"set_launch_at_login", CommandRuns::OnRuntimeWorker, &run_set_launch_at_login},
    PageCommand{"get_launch_at_login", CommandRuns::OnRuntimeWorker, &run_get_launch_at_login},
    PageCommand{"is_full_disk_encryption_enabled", CommandRuns::AtOnce,
                &run_is_full_disk_encryption_enabled},
};

}  // namespace

std::span<const PageCommand> page_commands() {
  // The span points into the constant table, which lives as long as the program, so callers may
  // keep it.
  return command_table;
}

bool dispatch_page_command(framework::CommandCall& call) {
  return dispatch_from_table(call, command_table);
}

}  // namespace scrivan::shell

#include "shell/command_dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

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
  const auto count = framework::command_argument<std::uint32_t>(call, "count");
  if (!count) {
    framework::answer_command(std::move(call), std::unexpected(count.error()));
    return;
  }
  auto result = set_tray_badge_count(framework::command_application(call), *count);
  answer_unit(std::move(call), std::move(result));
}

constexpr std::array command_table{
    PageCommand{"set_tray_badge_count", &run_set_tray_badge_count},
};

}  // namespace

std::span<const PageCommand> page_commands() {
  return command_table;
}

bool dispatch_page_command(framework::CommandCall& call) {
  const auto matched =
      std::ranges::find(command_table, std::string_view(call.name()), &PageCommand::name);
  if (matched == command_table.end()) {
    return false;
  }
  matched->run(std::move(call));
  return true;
}

}  // namespace scrivan::shell

// The path of one page call that carried the right call key: facility commands ("plugin:" names)
// to the event facility or a registered facility, every other name to the command dispatcher.
#include "configuration/page_command_path.hpp"

#include <string>

#include "app_core.hpp"

namespace scrivan::framework::detail {
namespace {

Facility* facility_named(const AppCore& core, std::string_view name) {
  for (const auto& facility : core.facilities()) {
    if (!facility->page_name().empty() && facility->page_name() == name)
      return facility.get();
  }
  return nullptr;
}

void run_facility_command(AppCore& core, const config::FacilityCommandName& name,
                          CommandCall call) {
  bool handled = false;
  if (name.facility == event_facility_name) {
    handled = core.events().run_command(
        name.command, call, [&core](auto deliveries) { core.deliver_events(deliveries); });
  } else if (auto* facility = facility_named(core, name.facility)) {
    handled = facility->run_command(name.command, call);
  }
  if (!handled && !call.answered())
    answer_command(std::move(call), std::unexpected(command_not_found_text(name.command)));
}

}  // namespace

void route_page_call(AppCore& core, CommandCall call, std::string_view /*main_frame_url*/) {
  if (auto facility_command = config::split_facility_command(call.name())) {
    run_facility_command(core, *facility_command, std::move(call));
    return;
  }
  const std::string name = call.name();
  const bool handled = core.dispatcher() && core.dispatcher()(call);
  if (!handled && !call.answered())
    answer_command(std::move(call), std::unexpected(command_not_found_text(name)));
}

}  // namespace scrivan::framework::detail

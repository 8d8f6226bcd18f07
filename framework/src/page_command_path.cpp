// The path of one page call that carried the right call key: the command check against the
// context's authority for the calling window and main-frame page, then own commands to the
// command dispatcher and facility commands ("plugin:" names), with the grants that admitted
// them, to the event facility or a registered facility.
#include "configuration/page_command_path.hpp"

#include <string>
#include <variant>

#include "app_core.hpp"
#include "framework/command_table.hpp"
#include "path_commands.hpp"
#include "resource_table.hpp"

namespace scrivan::framework::detail {
namespace {

// The framework serves no content of its own (the application embeds no pages), so no content
// scheme counts as the application's own; local pages are those of the front-end origin.
constexpr std::string_view own_content_scheme = {};

constexpr std::string_view page_confirm_command = "plugin:dialog|confirm";
constexpr std::string_view page_alert_command = "plugin:dialog|message";

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

Facility* facility_named(const AppCore& core, std::string_view name) {
  for (const auto& facility : core.facilities()) {
    if (!facility->page_name().empty() && facility->page_name() == name)
      return facility.get();
  }
  return nullptr;
}

void run_facility_command(AppCore& core, const config::RunFacilityCommand& route,
                          CommandCall call) {
  bool handled = false;
  if (route.facility == event_facility_name) {
    handled = core.events().run_command(
        route.command, call, [&core](auto deliveries) { core.deliver_events(deliveries); });
  } else if (route.facility == resources_facility_name) {
    handled = run_from_table(route.command, call, resources_facility_commands());
  } else if (route.facility == path_facility_name) {
    handled = run_from_table(route.command, call, path_facility_commands());
  } else if (auto* facility = facility_named(core, route.facility)) {
    handled = run_from_table(route.command, call, facility->page_commands());
  }
  if (!handled && !call.answered())
    answer_command(std::move(call), std::unexpected(command_not_found_text(route.command)));
}

void dispatch_own_command(AppCore& core, CommandCall call) {
  const std::string name = call.name();
  const bool handled = core.dispatcher() && core.dispatcher()(call);
  if (!handled && !call.answered())
    answer_command(std::move(call), std::unexpected(command_not_found_text(name)));
}

config::PageCommandRoute checked_route(const AppCore& core, std::string_view name,
                                       std::string_view window_label,
                                       std::string_view webview_label,
                                       const std::optional<config::PageOrigin>& origin) {
  if (!origin)
    return config::RefuseCommand{config::command_not_allowed_message(name)};
  return config::route_page_command(core.context().command_authority, name, window_label,
                                    webview_label, *origin);
}

}  // namespace

std::optional<config::PageOrigin> caller_origin(const AppCore& core, std::string_view page_url) {
  const auto page = url::parse_absolute_url(page_url);
  if (!page)
    return std::nullopt;
  return config::page_origin_for(
      *page, core.context().configuration.build_settings.frontend_location, own_content_scheme);
}

void route_page_call(AppCore& core, CommandCall call,
                     const std::optional<config::PageOrigin>& caller) {
  auto route = checked_route(core, call.name(), call.window_label(), call.webview_label(), caller);
  std::visit(Overloaded{
                 [&](config::DispatchOwnCommand&) { dispatch_own_command(core, std::move(call)); },
                 [&](config::RunFacilityCommand& run) {
                   call.set_grants(std::move(run.grants));
                   run_facility_command(core, run, std::move(call));
                 },
                 [&](config::RefuseCommand& refusal) {
                   answer_command(std::move(call), std::unexpected(std::move(refusal.message)));
                 },
             },
             route);
}

bool page_dialog_admitted(const AppCore& core, std::string_view window_label,
                          std::string_view main_frame_url, PageDialog dialog) {
  const auto name = dialog == PageDialog::Confirm ? page_confirm_command : page_alert_command;
  const auto route =
      checked_route(core, name, window_label, window_label, caller_origin(core, main_frame_url));
  return std::holds_alternative<config::RunFacilityCommand>(route);
}

}  // namespace scrivan::framework::detail

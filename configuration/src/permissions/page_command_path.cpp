/*
 * Decides what becomes of a command that a page calls: refusal, dispatch as one of the app's own
 * commands, or a facility run that carries its grants. The routing asks the authority first, then
 * splits the name to see which rule applies. The caller's origin, local or remote, is worked out
 * separately and passed in.
 */
#include "configuration/page_command_path.hpp"

namespace scrivan::config {
namespace {

constexpr std::string_view facility_prefix = "plugin:";

bool same_origin_as(const url::ParsedUrl& page, const url::ParsedUrl& location) {
  return page.scheme() == location.scheme() && page.has_host() == location.has_host() &&
         page.host() == location.host() && page.port() == location.port();
}

}  // namespace

bool call_key_matches(std::string_view expected, std::string_view presented) {
  if (expected.size() != presented.size())
    return false;
  // Differences are gathered over the whole length without an early exit, so the loop's work does
  // not depend on where the first mismatch lies.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return difference == 0;
}

PageOrigin page_origin_for(const url::ParsedUrl& page, const url::ParsedUrl& front_end_location,
                           std::string_view own_content_scheme) {
  // Either test is enough: a page with the own content scheme is local whatever its host or port.
  if (page.scheme() == own_content_scheme || same_origin_as(page, front_end_location)) {
    return LocalPage{};
  }
  return RemotePage{page};
}

std::optional<FacilityCommandName> split_facility_command(std::string_view full_name) {
  if (!full_name.starts_with(facility_prefix))
    return std::nullopt;
  const std::string_view rest = full_name.substr(facility_prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos)
    return FacilityCommandName{std::string(rest), {}};
  // "plugin:fs|open|x" gives "fs" and "open"; anything from a second bar on is dropped.
  const std::string_view after_bar = rest.substr(bar + 1);
  return FacilityCommandName{std::string(rest.substr(0, bar)),
                             std::string(after_bar.substr(0, after_bar.find('|')))};
}

std::string command_not_allowed_message(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

PageCommandRoute route_page_command(const CommandAuthority& authority, std::string_view full_name,
                                    std::string_view window_label, std::string_view webview_label,
                                    const PageOrigin& caller) {
  std::optional<AdmittedGrants> grants =
      authority.resolve_command_access(full_name, window_label, webview_label, caller);
  std::optional<FacilityCommandName> facility = split_facility_command(full_name);
  if (!facility) {
    // Missing grants refuse an own command only when the table checks app commands. A remote
    // caller is refused own commands even with grants.
    const bool refused_by_table = authority.table().app_commands_checked && !grants;
    if (refused_by_table || std::holds_alternative<RemotePage>(caller)) {
      return RefuseCommand{command_not_allowed_message(full_name)};
    }
    return DispatchOwnCommand{};
  }
  if (!grants)
    return RefuseCommand{command_not_allowed_message(full_name)};
  // The grants travel with the facility command, so its runner receives the ones admitted here.
  return RunFacilityCommand{std::move(facility->facility), std::move(facility->command),
                            std::move(*grants)};
}

}  // namespace scrivan::config

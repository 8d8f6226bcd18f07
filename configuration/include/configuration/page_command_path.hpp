// The decision taken for every command a page sends, before any command body runs. Pure
// functions: the web-view framework supplies the page's address, labels and call key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "configuration/command_authority.hpp"
#include "configuration/permissions.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::config {

// Compares a call's key with the per-process key in time independent of where they differ.
// A call whose key does not match is dropped without an answer.
bool call_key_matches(std::string_view expected, std::string_view presented);

// Local: a page of the application's own content scheme, or one with the front-end location's
// scheme, host and port. Any other page is remote and carries its full address. `page` is the
// address of the main frame that sent the call.
PageOrigin page_origin_for(const url::ParsedUrl& page, const url::ParsedUrl& front_end_location,
                           std::string_view own_content_scheme);

// "plugin:fs|read_file" -> {"fs", "read_file"}. The facility runs up to the first "|", the
// command from there up to the next "|" or the end (empty without a bar).
struct FacilityCommandName {
  std::string facility;
  std::string command;

  friend bool operator==(const FacilityCommandName&, const FacilityCommandName&) = default;
};

// Nothing for a name without the "plugin:" prefix: one of the application's own commands.
std::optional<FacilityCommandName> split_facility_command(std::string_view full_name);

// "Command {} not allowed by ACL", with the name exactly as the page sent it.
std::string command_not_allowed_message(std::string_view full_name);
// "Command {} not found": the full name of an own command, the bare name of a facility command.
std::string command_not_found_message(std::string_view name);

// Hand the call to the application's own command dispatcher. The table has no entries for these
// commands; they are admitted from local pages only, so a page of another origin shown in the
// window (a sign-in page, a followed link) cannot drive the application's native commands.
struct DispatchOwnCommand {};
// Run the facility's command with the grants that admitted the caller. If the facility or its
// command does not exist, answer command_not_found_message(command).
struct RunFacilityCommand {
  std::string facility;
  std::string command;
  AdmittedGrants grants;
};
// Answer the call with this message; nothing runs.
struct RefuseCommand {
  std::string message;
};
using PageCommandRoute = std::variant<DispatchOwnCommand, RunFacilityCommand, RefuseCommand>;

// Runs the authority's check (under its lock) and decides the call's route.
PageCommandRoute route_page_command(const CommandAuthority& authority, std::string_view full_name,
                                    std::string_view window_label, std::string_view webview_label,
                                    const PageOrigin& caller);

}  // namespace scrivan::config

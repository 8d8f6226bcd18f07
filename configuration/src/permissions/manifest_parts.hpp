// Shared pieces of the manifest builders; private to the permission sources.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "configuration/permissions.hpp"

namespace scrivan::config::detail {

// A facility whose rules follow from its commands alone: an "allow-" and a "deny-" rule each.
struct CommandFacility {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_members;
};

// "set_as_app_menu" -> "set-as-app-menu".
std::string hyphenated(std::string_view command);

PermissionRule allow_rule(std::string identifier, std::vector<std::string> commands);
PermissionRule deny_rule(std::string identifier, std::vector<std::string> commands);
void add_rule(PermissionManifest& manifest, PermissionRule rule);

// The default group "default" with the given members, in order.
PermissionGroup default_group_of(std::span<const std::string_view> members);

// The "allow-"/"deny-" rule pair of every command, with the given default group.
PermissionManifest command_manifest(const CommandFacility& facility);

void add_builtin_manifests(ManifestTable& table);
void add_file_system_manifest(ManifestTable& table);
void add_added_manifests(ManifestTable& table);

}  // namespace scrivan::config::detail

/*
 * Supplies the small builders from which permission manifests are put together. The rule helpers
 * make single rules, add_rule files them under their identifier, and command_manifest combines
 * both for a facility described by its command list.
 */
#include "manifest_parts.hpp"

#include <algorithm>

namespace scrivan::config::detail {

std::string hyphenated(std::string_view command) {
  std::string text(command);
  std::ranges::replace(text, '_', '-');
  return text;
}

PermissionRule allow_rule(std::string identifier, std::vector<std::string> commands) {
  PermissionRule rule;
  rule.identifier = std::move(identifier);
  rule.allow_commands = std::move(commands);
  return rule;
}

PermissionRule deny_rule(std::string identifier, std::vector<std::string> commands) {
  PermissionRule rule;
  rule.identifier = std::move(identifier);
  rule.deny_commands = std::move(commands);
  return rule;
}

void add_rule(PermissionManifest& manifest, PermissionRule rule) {
  // The key is copied first because the rule, identifier included, is moved into the map. A later
  // rule with the same identifier replaces the earlier one.
  std::string key = rule.identifier;
  manifest.rules.insert_or_assign(std::move(key), std::move(rule));
}

PermissionGroup default_group_of(std::span<const std::string_view> members) {
  PermissionGroup group{.identifier = "default", .description = {}, .members = {}};
  for (std::string_view member : members)
    group.members.emplace_back(member);
  return group;
}

PermissionManifest command_manifest(const CommandFacility& facility) {
  PermissionManifest manifest;
  manifest.default_group = default_group_of(facility.default_members);
  for (std::string_view command : facility.commands) {
    // Only the identifier is hyphenated; the rule lists the command in its original spelling.
    const std::string suffix = hyphenated(command);
    add_rule(manifest, allow_rule("allow-" + suffix, {std::string(command)}));
    add_rule(manifest, deny_rule("deny-" + suffix, {std::string(command)}));
  }
  return manifest;
}

}  // namespace scrivan::config::detail

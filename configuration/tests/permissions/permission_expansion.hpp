// Test helper: expands named permissions over the manifest table, the way an access profile is
// resolved, into the allowed commands per facility page name.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "configuration/permissions.hpp"

namespace scrivan::config::testing {

// (page name, command) -> how many rules reached it.
using CommandCounts = std::map<std::pair<std::string, std::string>, int>;

// Turns a manifest key into the name used in page commands: "core:path" becomes "path", while a
// key without the prefix, such as "fs", stays as it is.
inline std::string page_name_of(std::string_view facility_key) {
  constexpr std::string_view builtin_prefix = "core:";
  if (facility_key.starts_with(builtin_prefix))
    facility_key.remove_prefix(builtin_prefix.size());
  return std::string(facility_key);
}

// "core:path:default" -> {"core:path", "default"}; identifiers hold no ":".
inline std::pair<std::string, std::string> split_reference(std::string_view reference) {
  // The last colon is the separator because the key may contain one itself. Without any colon,
  // npos + 1 wraps to 0 and both halves become the whole text, so callers should pass a qualified
  // reference.
  const std::size_t colon = reference.rfind(':');
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// Declared early because this function and expand_members call each other. The recursion has no
// record of visited groups, so it ends only if no group reaches itself.
inline void expand_permission(const ManifestTable& manifests, const std::string& key,
                              const std::string& identifier, CommandCounts& counts);

inline void expand_members(const ManifestTable& manifests, const std::string& key,
                           const PermissionGroup& group, CommandCounts& counts) {
  for (const std::string& member : group.members) {
    // A member without a colon belongs to the current manifest; one with a colon names its own.
    if (member.find(':') == std::string::npos) {
      expand_permission(manifests, key, member, counts);
    } else {
      const auto [other_key, other_identifier] = split_reference(member);
      expand_permission(manifests, other_key, other_identifier, counts);
    }
  }
}

inline void expand_permission(const ManifestTable& manifests, const std::string& key,
                              const std::string& identifier, CommandCounts& counts) {
  const auto manifest = manifests.find(key);
  ASSERT_NE(manifest, manifests.end()) << key;
  // "default" is tried first, then groups, then rules, so a group hides a rule of the same name.
  if (identifier == "default") {
    ASSERT_TRUE(manifest->second.default_group.has_value()) << key;
    expand_members(manifests, key, *manifest->second.default_group, counts);
    return;
  }
  if (const auto group = manifest->second.groups.find(identifier);
      group != manifest->second.groups.end()) {
    expand_members(manifests, key, group->second, counts);
    return;
  }
  const auto rule = manifest->second.rules.find(identifier);
  ASSERT_NE(rule, manifest->second.rules.end()) << key << ":" << identifier;
  EXPECT_TRUE(rule->second.deny_commands.empty()) << key << ":" << identifier;
  for (const std::string& command : rule->second.allow_commands) {
    // Counts add up per visit: a rule reached both directly and through a group gives its commands
    // 2.
    ++counts[{page_name_of(key), command}];
  }
}

inline CommandCounts expand_all(const ManifestTable& manifests,
                                std::initializer_list<std::string_view> references) {
  CommandCounts counts;
  for (std::string_view reference : references) {
    const auto [key, identifier] = split_reference(reference);
    expand_permission(manifests, key, identifier, counts);
  }
  return counts;
}

}  // namespace scrivan::config::testing

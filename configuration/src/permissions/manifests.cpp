/*
 * Builds the permission table by passing one table through three builders, each adding its own
 * manifests.
 */
#include "configuration/manifests.hpp"

#include "manifest_parts.hpp"

namespace scrivan::config {

ManifestTable build_permission_manifests() {
  ManifestTable table;
  detail::add_builtin_manifests(table);
  detail::add_file_system_manifest(table);
  detail::add_added_manifests(table);
  return table;
}

}  // namespace scrivan::config

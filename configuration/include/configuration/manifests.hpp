// The permission manifests of the twenty facilities, compiled in.
#pragma once

#include "configuration/permissions.hpp"

namespace scrivan::config {

// The manifest table, ordered by facility key.
ManifestTable build_permission_manifests();

}  // namespace scrivan::config

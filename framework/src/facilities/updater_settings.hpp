// The updater's settings from the application context.
#pragma once

#include "configuration/app_context.hpp"
#include "facilities/update_service.hpp"

namespace scrivan::framework::detail {

// The "updater" entry of the plugin settings ("endpoints", "pubkey"), the package identity's
// version, this build's platform, and $XDG_CACHE_HOME/<identifier>/updates (or ~/.cache/...)
// for downloaded packages.
Result<UpdaterSettings> updater_settings(const config::AppContext& context);

}  // namespace scrivan::framework::detail

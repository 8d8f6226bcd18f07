// The parts of the application context other than the permission data.
#pragma once

#include <string_view>

#include "configuration/app_configuration.hpp"

namespace scrivan::config {

inline constexpr std::string_view kProductName = "Scrivan";
inline constexpr std::string_view kVersionText = "1.0.0-rc.6";

// Both parse only fixed texts; one that does not parse throws std::runtime_error.
AppConfiguration build_app_configuration();
PackageIdentity build_package_identity();

}  // namespace scrivan::config

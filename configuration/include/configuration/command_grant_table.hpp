// The compiled-in commands that the main window's pages may invoke.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "configuration/permissions.hpp"

namespace scrivan::config {

// The remote pattern text of every remote grant: the service origin followed by "/*".
std::string service_pattern_text();

// Every granted facility command with its local and remote grants. The "main" window glob and
// the service pattern are compiled once; every remote grant shares the one compiled pattern.
// Fails only if a pattern text does not compile.
std::expected<CommandGrantMap, std::string> build_allowed_commands();

}  // namespace scrivan::config

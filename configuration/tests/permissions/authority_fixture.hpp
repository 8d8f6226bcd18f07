// Test helper: the program's authority, built once, and addresses on the service origin.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "configuration/build_values.hpp"
#include "configuration/command_authority.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::config::testing {

inline const CommandAuthority& program_authority() {
  static const CommandAuthority built = build_command_authority();
  return built;
}

// Throws (and so fails the test) when the text does not parse.
inline url::ParsedUrl parsed(std::string_view text) {
  auto result = url::parse_absolute_url(text);
  EXPECT_TRUE(result.has_value()) << text;
  return result.value();
}

inline std::string service_address(std::string_view path) {
  return std::string(build_values::service_origin) + std::string(path);
}

}  // namespace scrivan::config::testing

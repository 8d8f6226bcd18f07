#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivan::url::detail {

// Parses a host and returns its serialization, or nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace scrivan::url::detail

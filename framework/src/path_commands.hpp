// The built-in path facility (page name "path") and the lexical path rules it answers with.
// Private to the framework.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"

namespace scrivan::framework::detail {

inline constexpr std::string_view path_facility_name = "path";
std::span<const PageCommand> path_facility_commands();

// Collapses "." and ".." lexically; keeps a trailing "/"; "" and "." give ".", ".." stays "..".
std::string normalize_path_text(std::string_view path);
// The non-empty parts joined with "/" and normalized; "." when nothing is left.
std::string join_path_texts(std::span<const std::string> paths);
// Each path from the working folder on (an absolute one restarts), normalized, no trailing "/".
std::string resolve_path_texts(std::string_view working_folder, std::span<const std::string> paths);
// The last component, unless it is "." or ".." or there is none.
std::optional<std::string> path_file_name(std::string_view path);
// The path without its last component; nothing for a bare root or an empty path.
std::optional<std::string> path_parent(std::string_view path);
// The text after the file name's last dot; nothing when the name has none beyond a leading one.
std::optional<std::string> path_extension(std::string_view path);

}  // namespace scrivan::framework::detail

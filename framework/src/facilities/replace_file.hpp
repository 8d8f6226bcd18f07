// Replacing a file's whole content atomically. Private to the facilities.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace scrivan::framework::detail {

// Writes the bytes to a new file beside `file`, flushes it to disk and renames it over `file`,
// so readers see the old content or the new, never a part. Creates missing parent folders.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// The whole content of a regular file, or nothing when it cannot be read (missing, a folder,
// a read error).
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace scrivan::framework::detail

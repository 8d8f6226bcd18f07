// Whole-file reads that report failure as a value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace scrivan::platform {

// The file's whole content, or nothing when it cannot be read (missing, a folder, a read
// error). Streams are not used, so no read error surfaces as an exception.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace scrivan::platform

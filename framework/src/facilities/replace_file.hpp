// Replacing a file's whole content atomically. Private to the facilities.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace scrivan::framework::detail {

// Writes the bytes to a new file beside `file`, flushes it to disk and renames it over `file`,
// so readers see the old content or the new, never a part. Creates missing parent folders.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace scrivan::framework::detail

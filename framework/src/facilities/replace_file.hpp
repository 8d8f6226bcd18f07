// Replacing a file's whole content atomically. Private to the facilities.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace scrivan::framework::detail {

// Writes the bytes to a new file beside `file`, flushes it to disk and renames it over `file`,
// so readers see the old content or the new, never a part. Creates missing parent folders.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// How a replacement treats the file it replaces.
struct Replacement {
  mode_t mode = 0644;        // of the new file (the caller applies any umask)
  bool must_be_new = false;  // fail with EEXIST when `file` exists, leaving it untouched
};

// The same without creating folders: the parent must exist. Errors carry the OS error number.
struct ReplaceFailure {
  int os_error = 0;
  std::string text;
};
std::expected<void, ReplaceFailure> replace_file_contents(const std::filesystem::path& file,
                                                          std::string_view bytes,
                                                          const Replacement& how);

}  // namespace scrivan::framework::detail

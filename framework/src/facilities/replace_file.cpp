/*
 * Replaces a file by writing a temporary file beside it and renaming that into place. The order is
 * fixed: write, flush, set the mode, close, rename, and only then keep. A failure at an earlier
 * step returns with the target untouched, and the TemporaryFile destructor removes what was
 * written.
 */
#include "replace_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace scrivan::framework::detail {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& file, int error) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path pattern) {
    std::string text = pattern.string();
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(text.begin(), text.end());
    name.push_back('\0');
    descriptor_ = ::mkstemp(name.data());
    if (descriptor_ >= 0)
      path_ = std::filesystem::path(name.data());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    close();
    if (!kept_ && !path_.empty())
      ::unlink(path_.c_str());
  }

  int descriptor() const { return descriptor_; }
  const std::filesystem::path& path() const { return path_; }
  // Clears the descriptor even on failure, so the destructor cannot close a number that may since
  // belong to another file.
  int close() {
    if (descriptor_ < 0)
      return 0;
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }
  void keep() { kept_ = true; }

 private:
  int descriptor_ = -1;
  std::filesystem::path path_;
  bool kept_ = false;
};

// One write may take only part of the bytes: if 4 of 10 are written, the loop goes on with the
// other 6. An interrupted call is simply repeated.
bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<void, ReplaceFailure> replace_file_contents(const std::filesystem::path& file,
                                                          std::string_view bytes,
                                                          const Replacement& how) {
  const auto failed = [](std::string_view what, const std::filesystem::path& path) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    return std::unexpected(ReplaceFailure{error, failure(what, path, error)});
  };
  // Same folder means same file system, without which a rename fails.
  TemporaryFile temporary(file.parent_path() / ("." + file.filename().string() + ".XXXXXX"));
  if (temporary.descriptor() < 0)
    return failed("could not create a file beside", file);
  // Flushed before the rename, so a crash does not leave the new name on unwritten data.
  if (!write_all(temporary.descriptor(), bytes) || ::fsync(temporary.descriptor()) != 0)
    return failed("could not write", temporary.path());
  // mkstemp creates the file for its owner only.
  ::fchmod(temporary.descriptor(), how.mode);
  if (temporary.close() != 0)
    return failed("could not write", temporary.path());
  // RENAME_NOREPLACE makes the existence check part of the rename, leaving no gap for another
  // process to create the file.
  const unsigned flags = how.must_be_new ? RENAME_NOREPLACE : 0;
  if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, file.c_str(), flags) != 0)
    return failed("could not replace", file);
  // The temporary name no longer exists, so the destructor must not unlink it.
  temporary.keep();
  return {};
}

Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return std::unexpected("could not create " + file.parent_path().string() + ": " +
                           error.message());
  auto replaced = replace_file_contents(file, bytes, Replacement{});
  if (!replaced)
    return std::unexpected(std::move(replaced.error().text));
  return {};
}

}  // namespace scrivan::framework::detail

/*
 * Holds the set of files pages may use and answers whether one is in it by comparing resolved
 * paths. The set and the saver are guarded by one mutex.
 */
#include "framework/facilities/file_access.hpp"

#include <system_error>

namespace scrivan::framework {

Result<void> PageFileScope::allow_file(const std::filesystem::path& file) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(file, error);
  if (error)
    return std::unexpected("could not resolve " + file.string() + ": " + error.message());
  std::lock_guard lock(mutex_);
  const auto [entry, added] = files_.insert(canonical);
  if (!added || !saver_)
    return {};
  auto saved = saver_(std::vector<std::filesystem::path>(files_.begin(), files_.end()));
  // A failed save takes the new entry out again, so the file is not allowed after the caller was
  // told it failed.
  if (!saved)
    files_.erase(entry);
  return saved;
}

bool PageFileScope::allows(const std::filesystem::path& file) const {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(file, error);
  if (error)
    return false;
  std::lock_guard lock(mutex_);
  return files_.contains(canonical);
}

bool PageFileScope::contains_resolved(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  return files_.contains(resolved);
}

std::vector<std::filesystem::path> PageFileScope::files() const {
  std::lock_guard lock(mutex_);
  return {files_.begin(), files_.end()};
}

void PageFileScope::restore(const std::vector<std::filesystem::path>& files) {
  std::lock_guard lock(mutex_);
  // Takes the paths as they are: they must already be resolved, or the lookups will not match
  // them.
  files_.insert(files.begin(), files.end());
}

void PageFileScope::set_saver(Saver saver) {
  std::lock_guard lock(mutex_);
  saver_ = std::move(saver);
}

}  // namespace scrivan::framework

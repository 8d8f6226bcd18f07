/*
 * Keeps the page's file scope across runs: start restores the saved paths and installs a saver
 * that rewrites the file from the full list it is given.
 */
#include "framework/facilities/persisted_scope.hpp"

#include "framework/facilities/file_access.hpp"
#include "platform/files.hpp"
#include "replace_file.hpp"

namespace scrivan::framework {
namespace {

// An unreadable file, such as a missing one on first run, gives an empty scope.
std::vector<std::filesystem::path> read_saved_scope(const std::filesystem::path& file) {
  const auto text = platform::read_whole_file(file);
  return text ? parse_persisted_scope(*text) : std::vector<std::filesystem::path>{};
}

}  // namespace

// Ends each path with a null byte, which no POSIX path can contain.
std::string persisted_scope_text(const std::vector<std::filesystem::path>& files) {
  std::string text;
  for (const auto& file : files) {
    text += file.string();
    text += '\0';
  }
  return text;
}

// Skips empty and relative entries. "/a\0b\0/c" yields only "/a": "b" is relative and "/c" has no
// terminator.
std::vector<std::filesystem::path> parse_persisted_scope(std::string_view text) {
  std::vector<std::filesystem::path> files;
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos)
      break;  // an unfinished last entry is not trusted
    if (end > 0 && text.front() == '/')
      files.emplace_back(std::string(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  return files;
}

void PersistedScopeFacility::start(const ApplicationHandle& app) {
  auto file_access = try_shared_state<FileAccessFacility>(app);
  auto folder = app_data_folder(app);
  if (!file_access || !folder)
    return;
  const auto file = *folder / persisted_scope_file_name;
  file_access->scope().restore(read_saved_scope(file));
  // Captures the path by value because the saver outlives this call.
  file_access->scope().set_saver([file](const std::vector<std::filesystem::path>& files) {
    auto saved = detail::replace_file_atomically(file, persisted_scope_text(files));
    if (!saved)
      return Result<void>(
          std::unexpected("the page's file scope could not be kept: " + saved.error()));
    return Result<void>{};
  });
}

}  // namespace scrivan::framework

/*
 * Works out, from environment variables and the program's own location, where per-user files and
 * shared resources are. The per-user lookups go from the most specific variable to the more
 * general one and ignore values that are not absolute. Nothing is created here.
 */
#include "folders.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "framework_build_paths.hpp"

namespace scrivan::framework::detail {
namespace {

// Unset, empty and relative values all give nullopt, so callers simply move on to the next
// variable.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

// Compares whole path components without touching the disk. For the folder /b/out, /b/out/bin/app
// gives "bin/app" and is inside, while /b/outer/app gives "../outer/app" and is not.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Result<std::filesystem::path> data_folder_for(std::string_view identifier) {
  if (auto data_home = absolute_variable("XDG_DATA_HOME"))
    return *data_home / identifier;
  if (auto home = absolute_variable("HOME"))
    return *home / ".local" / "share" / identifier;
  return std::unexpected(std::string("could not resolve the data folder: HOME is not set"));
}

std::filesystem::path private_runtime_folder(std::string_view identifier) {
  if (auto runtime = absolute_variable("XDG_RUNTIME_DIR"))
    return *runtime / identifier;
  // The error text is lost here, so callers must test for an empty path.
  return data_folder_for(identifier).value_or(std::filesystem::path());
}

Result<std::filesystem::path> installed_resource_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return std::unexpected("could not locate the program: " + error.message());
  const std::filesystem::path build_tree(build_paths::binary_dir);
  // This goes before the installed layout, so a program run from the build tree uses the source
  // resources even if an installed copy exists.
  if (is_within(program, build_tree))
    return std::filesystem::path(build_paths::source_resources);
  // Two steps up leave the program's own folder: /opt/x/bin/app leads to /opt/x/share/scrivan.
  const auto installed = program.parent_path().parent_path() / "share" / "scrivan";
  if (std::filesystem::is_directory(installed, error))
    return installed;
  return std::unexpected("resource folder not found: " + installed.string());
}

}  // namespace scrivan::framework::detail

// The base folders a page names by number (`baseDir`, `directory`), resolved on Linux through the
// XDG folders and the application identifier.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

enum class BaseDirectory : std::uint32_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// "unknown path": the number names no base folder, or the folder cannot be resolved here.
inline constexpr std::string_view unknown_path_text = "unknown path";

std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number);

// The folder itself (not created).
Result<std::filesystem::path> resolve_base_directory(const ApplicationHandle& app,
                                                     BaseDirectory directory);

// `path` under the base folder: a relative path is appended, an absolute one replaces the base.
// Under Resource, ".." components become "_up_" and a leading "/" becomes "_root_", so the
// result stays below the resource folder.
Result<std::filesystem::path> resolve_in_base_directory(const ApplicationHandle& app,
                                                        BaseDirectory directory,
                                                        std::string_view path);

// The user-dirs configuration's value for one XDG_*_DIR key in the text of user-dirs.dirs
// ("$HOME/..." or an absolute path); nothing for a missing or relative entry.
std::optional<std::filesystem::path> user_dir_from_text(std::string_view text, std::string_view key,
                                                        const std::filesystem::path& home);

}  // namespace scrivan::framework

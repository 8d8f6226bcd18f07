/*
 * Maps numbered base directories to paths on a Linux desktop and joins a caller's path to them.
 * Lookups start from environment variables, several with a fallback below HOME; the user's media
 * folders are read from user-dirs.dirs in the config directory, and application folders add the
 * configured identifier. A folder that cannot be determined comes back as an error with the
 * unknown path text. Nothing is cached, so each call reads the environment or file again, and no
 * directory is created or checked for existence.
 */
#include "framework/base_directory.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_core.hpp"

namespace scrivan::framework {
namespace {

constexpr std::string_view default_product_name = "Scrivan";

// Unset, empty and relative values all count as missing, so callers fall back the same way for
// each.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

Result<std::filesystem::path> unknown() {
  return std::unexpected(std::string(unknown_path_text));
}

Result<std::filesystem::path> home() {
  if (auto folder = absolute_variable("HOME"))
    return *folder;
  return unknown();
}

Result<std::filesystem::path> xdg_or_home(const char* variable, std::string_view below_home) {
  if (auto folder = absolute_variable(variable))
    return *folder;
  auto base = home();
  if (!base)
    return base;
  return *base / below_home;
}

Result<std::filesystem::path> config_home() {
  return xdg_or_home("XDG_CONFIG_HOME", ".config");
}
Result<std::filesystem::path> data_home() {
  return xdg_or_home("XDG_DATA_HOME", ".local/share");
}
Result<std::filesystem::path> cache_home() {
  return xdg_or_home("XDG_CACHE_HOME", ".cache");
}

Result<std::filesystem::path> user_dir(std::string_view key) {
  // HOME is needed even when XDG_CONFIG_HOME is set, because entries in the file may be written
  // relative to $HOME.
  auto base = home();
  auto config = config_home();
  if (!base || !config)
    return unknown();
  std::ifstream file(*config / "user-dirs.dirs");
  if (!file)
    return unknown();
  std::ostringstream text;
  text << file.rdbuf();
  if (auto found = user_dir_from_text(text.str(), key, *base))
    return *found;
  return unknown();
}

// Passes a failed base through unchanged, which lets calls nest, as AppLog does.
Result<std::filesystem::path> below(Result<std::filesystem::path> base, std::string_view name) {
  if (!base)
    return base;
  return *base / name;
}

std::string product_name(const ApplicationHandle& app) {
  return application_context(app).configuration.display_name.value_or(
      std::string(default_product_name));
}

Result<std::filesystem::path> resource_directory(const ApplicationHandle& app) {
  const std::filesystem::path below_usr = std::filesystem::path("usr/lib") / product_name(app);
  // Both variables must be present: APPDIR=/mnt/app with product name Scrivan gives
  // /mnt/app/usr/lib/Scrivan, otherwise the result is /usr/lib/Scrivan. below_usr has to be
  // relative, as joining an absolute path would discard appdir.
  if (auto appdir = absolute_variable("APPDIR"); appdir && std::getenv("APPIMAGE") != nullptr)
    return *appdir / below_usr;
  return std::filesystem::path("/") / below_usr;
}

// Keeps a path given for the resource folder below it.
std::filesystem::path confined(std::string_view path) {
  std::filesystem::path result;
  std::string_view rest = path;
  // An absolute path is rewritten, so "/etc/a" becomes "_root_/etc/a". A leftover leading slash
  // would come out as the first part, and appending it would replace the result.
  if (rest.starts_with('/')) {
    result /= "_root_";
    while (rest.starts_with('/'))
      rest.remove_prefix(1);
  }
  for (const auto& part : std::filesystem::path(rest)) {
    // "../img/a.png" becomes "_up_/img/a.png", so no ".." is left to climb out with. A trailing
    // slash yields an empty part, which is skipped.
    if (part == "..")
      result /= "_up_";
    else if (!part.empty())
      result /= part;
  }
  return result;
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number) {
  // Zero is refused, and Template is the upper bound, so an enumerator numbered above it would be
  // refused too.
  if (number < 1 || number > static_cast<std::uint64_t>(BaseDirectory::Template))
    return std::nullopt;
  return static_cast<BaseDirectory>(number);
}

std::optional<std::filesystem::path> user_dir_from_text(std::string_view text, std::string_view key,
                                                        const std::filesystem::path& home) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view rest = line;
    while (rest.starts_with(' ') || rest.starts_with('\t'))
      rest.remove_prefix(1);
    // The "=" check keeps a key from matching a longer name that begins with it.
    if (!rest.starts_with(key) || rest.substr(key.size(), 1) != "=")
      continue;
    rest.remove_prefix(key.size() + 1);
    // The first line with the key decides: if its value is not quoted, the search ends with
    // nothing rather than trying later lines.
    if (rest.size() < 2 || rest.front() != '"' || rest.find('"', 1) == std::string_view::npos)
      return std::nullopt;
    // For "$HOME/Music" in quotes the closing quote is at index 12, so 11 characters are taken.
    const auto value = rest.substr(1, rest.find('"', 1) - 1);
    if (value.starts_with("$HOME")) {
      auto tail = value.substr(5);
      // "$HOMEDIR/x" names a different variable, not a folder below home.
      if (!tail.empty() && tail.front() != '/')
        return std::nullopt;
      // Slashes are stripped because joining "/Music" to home would replace home; "$HOME/" leaves
      // an empty tail and gives home itself.
      while (tail.starts_with('/'))
        tail.remove_prefix(1);
      return tail.empty() ? home : home / tail;
    }
    if (value.starts_with('/'))
      return std::filesystem::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

Result<std::filesystem::path> resolve_base_directory(const ApplicationHandle& app,
                                                     BaseDirectory directory) {
  const auto& identifier = application_context(app).configuration.identifier;
  switch (directory) {
    case BaseDirectory::Audio:
      return user_dir("XDG_MUSIC_DIR");
    case BaseDirectory::Cache:
      return cache_home();
    case BaseDirectory::Config:
      return config_home();
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return data_home();
    case BaseDirectory::Document:
      return user_dir("XDG_DOCUMENTS_DIR");
    case BaseDirectory::Download:
      return user_dir("XDG_DOWNLOAD_DIR");
    case BaseDirectory::Picture:
      return user_dir("XDG_PICTURES_DIR");
    case BaseDirectory::Public:
      return user_dir("XDG_PUBLICSHARE_DIR");
    case BaseDirectory::Video:
      return user_dir("XDG_VIDEOS_DIR");
    case BaseDirectory::Resource:
      return resource_directory(app);
    case BaseDirectory::Temp:
      if (auto folder = absolute_variable("TMPDIR"))
        return *folder;
      return std::filesystem::path("/tmp");
    case BaseDirectory::AppConfig:
      return below(config_home(), identifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      return below(data_home(), identifier);
    case BaseDirectory::AppCache:
      return below(cache_home(), identifier);
    case BaseDirectory::AppLog:
      return below(below(data_home(), identifier), "logs");
    case BaseDirectory::Desktop:
      return user_dir("XDG_DESKTOP_DIR");
    case BaseDirectory::Executable:
      return xdg_or_home("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font:
      return below(data_home(), "fonts");
    case BaseDirectory::Home:
      return home();
    case BaseDirectory::Runtime:
      if (auto folder = absolute_variable("XDG_RUNTIME_DIR"))
        return *folder;
      return unknown();
    case BaseDirectory::Template:
      return user_dir("XDG_TEMPLATES_DIR");
  }
  return unknown();
}

Result<std::filesystem::path> resolve_in_base_directory(const ApplicationHandle& app,
                                                        BaseDirectory directory,
                                                        std::string_view path) {
  auto base = resolve_base_directory(app, directory);
  if (!base)
    return base;
  if (directory == BaseDirectory::Resource)
    return path.empty() ? *base : *base / confined(path);
  // Joining an empty path would add a trailing separator, so the directory is returned as it is.
  if (path.empty())
    return *base;
  return *base / std::filesystem::path(path);
}

}  // namespace scrivan::framework

/*
 * Keeps start-at-login as a desktop entry file in the user's autostart folder: writing the file
 * turns it on, removing it turns it off, and reading it back answers whether it is on. The manager
 * stores paths and a name but no on/off flag, so a change made to the file from outside shows at
 * the next query. The facility's start works out the paths and either builds the manager or stores
 * the reason it could not; until it has run, manager() answers with an error.
 */
#include "framework/facilities/login_item.hpp"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "platform/files.hpp"
#include "replace_file.hpp"

namespace scrivan::framework {
namespace {

// A relative value counts as unset, just like a missing or empty one, so the caller moves on to
// its next choice instead of building a path that depends on the working directory.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !std::filesystem::path(value).is_absolute())
    return std::nullopt;
  return std::filesystem::path(value);
}

// Quoting of one Exec argument: always quoted, so no reserved character needs a second look.
std::string quoted_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    // A percent sign starts a field code in Exec, so a literal one is doubled: 50% becomes 50%%.
    if (c == '%')
      quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// Escapes of a desktop entry string value.
std::string escaped_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Text of blanks alone has no first character to keep; without this return, the npos value would
  // go into substr as a start and throw.
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Whether the [Desktop Entry] group says Hidden=true.
bool marked_hidden(std::istream& entry) {
  bool in_main_group = false;
  std::string line;
  while (std::getline(entry, line)) {
    const auto text = trimmed(line);
    if (text.starts_with('[')) {
      // Each group header resets the flag, so a Hidden key in a later group is passed over.
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    const auto equals = text.find('=');
    if (!in_main_group || equals == std::string_view::npos)
      continue;
    if (trimmed(text.substr(0, equals)) == "Hidden")
      return trimmed(text.substr(equals + 1)) == "true";
  }
  return false;
}

}  // namespace

LoginItemManager::LoginItemManager(std::filesystem::path entry, std::filesystem::path program,
                                   std::string name)
    : entry_(std::move(entry)), program_(std::move(program)), name_(std::move(name)) {}

Result<bool> LoginItemManager::login_item_enabled() const {
  std::error_code error;
  const auto status = std::filesystem::status(entry_, error);
  // Tested before the error, because status may also set the error for a path that does not exist,
  // and a missing entry simply means disabled.
  if (status.type() == std::filesystem::file_type::not_found)
    return false;
  if (error)
    return std::unexpected("could not read " + entry_.string() + ": " + error.message());
  const auto entry = platform::read_whole_file(entry_);
  if (!entry)
    return std::unexpected("could not read " + entry_.string());
  std::istringstream lines(*entry);
  return !marked_hidden(lines);
}

Result<void> LoginItemManager::enable_login_item() const {
  return detail::replace_file_atomically(entry_, autostart_entry_text(program_, name_));
}

Result<void> LoginItemManager::disable_login_item() const {
  std::error_code error;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(entry_, error);
  if (error)
    return std::unexpected("could not remove " + entry_.string() + ": " + error.message());
  return {};
}

Result<std::filesystem::path> autostart_entry_for(std::string_view identifier) {
  const std::string file_name = std::string(identifier) + ".desktop";
  if (auto config_home = absolute_variable("XDG_CONFIG_HOME"))
    return *config_home / "autostart" / file_name;
  if (auto home = absolute_variable("HOME"))
    return *home / ".config" / "autostart" / file_name;
  return std::unexpected(
      std::string("could not resolve the configuration folder: HOME is not set"));
}

std::string autostart_entry_text(const std::filesystem::path& program, std::string_view name) {
  std::ostringstream text;
  // The Exec path is escaped twice, argument quoting first and value escapes second, since a
  // reader undoes them in reverse. For /opt/a$b the first step gives "/opt/a\$b" and the second
  // "/opt/a\\$b".
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=" << escaped_value(name) << "\n"
       << "Exec=" << escaped_value(quoted_exec_argument(program.string())) << "\n"
       << "Terminal=false\n";
  return text.str();
}

void LoginItemFacility::start(const ApplicationHandle& app) {
  const auto& configuration = application_context(app).configuration;
  auto entry = autostart_entry_for(configuration.identifier);
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::lock_guard lock(mutex_);
  if (!entry) {
    unavailable_ = entry.error();
  } else if (error) {
    unavailable_ = "could not locate the program: " + error.message();
  } else {
    manager_.emplace(std::move(*entry), program,
                     configuration.display_name.value_or(configuration.identifier));
  }
}

Result<const LoginItemManager*> LoginItemFacility::manager() const {
  std::lock_guard lock(mutex_);
  if (!manager_)
    return std::unexpected(unavailable_);
  // Points into the optional member, so the pointer must not outlive this facility or a further
  // start, which would replace the manager.
  return &*manager_;
}

}  // namespace scrivan::framework

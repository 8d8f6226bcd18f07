// The facility commands the main window's pages may invoke, each for local pages and for remote
// pages of the service origin.
#include "configuration/command_grant_table.hpp"

#include <span>

#include "configuration/build_values.hpp"
#include "facility_commands.hpp"

namespace scrivan::config {
namespace {

// Facilities granted only part of their manifest's commands; "fs" also names two of its scope
// rules. Every other facility is granted its whole command list.
constexpr std::string_view app_granted[] = {"bundle_type", "framework_version", "identifier",
                                            "name",        "register_listener", "remove_listener",
                                            "version"};
// The two scope rules go through the same loop as the commands and end up as names such as
// "plugin:fs|scope-app-index".
constexpr std::string_view fs_granted[] = {"exists",
                                           "mkdir",
                                           "open",
                                           "read_dir",
                                           "read_file",
                                           "read_text_file",
                                           "read_text_file_lines",
                                           "read_text_file_lines_next",
                                           "remove",
                                           "rename",
                                           "scope-app-index",
                                           "scope-app-recursive",
                                           "write",
                                           "write_file"};
// The shell manifest describes five commands; execute, kill, spawn and stdin_write get no entry in
// the grant map, so a lookup for them finds nothing.
constexpr std::string_view shell_granted[] = {"open"};
constexpr std::string_view webview_granted[] = {"get_all_webviews", "internal_toggle_devtools",
                                                "webview_position", "webview_size"};
// The same 26 commands as window_default in the built-in manifests, kept in step by hand.
constexpr std::string_view window_granted[] = {"available_monitors",
                                               "current_monitor",
                                               "cursor_position",
                                               "get_all_windows",
                                               "inner_position",
                                               "inner_size",
                                               "internal_toggle_maximize",
                                               "is_always_on_top",
                                               "is_closable",
                                               "is_decorated",
                                               "is_enabled",
                                               "is_focused",
                                               "is_fullscreen",
                                               "is_maximizable",
                                               "is_maximized",
                                               "is_minimizable",
                                               "is_minimized",
                                               "is_resizable",
                                               "is_visible",
                                               "monitor_from_point",
                                               "outer_position",
                                               "outer_size",
                                               "primary_monitor",
                                               "scale_factor",
                                               "theme",
                                               "title"};

// page_name is the facility's name without the "core:" prefix of its manifest key. commands only
// refers to a list, which therefore has to have static storage, as the constexpr arrays here do.
struct GrantedFacility {
  std::string_view page_name;
  std::span<const std::string_view> commands;
};

// A facility is callable only if it has a row here: autostart, global-shortcut and log have
// manifests but no row, so none of their commands is granted. The rows hold 144 names in total.
constexpr GrantedFacility granted_facilities[] = {
    {"app", app_granted},
    {"dialog", detail::dialog_commands},
    {"event", detail::event_commands},
    {"fs", fs_granted},
    {"image", detail::image_commands},
    {"menu", detail::menu_commands},
    {"notification", detail::notification_commands},
    {"path", detail::path_commands},
    {"resources", detail::resources_commands},
    {"shell", shell_granted},
    {"sql", detail::sql_commands},
    {"store", detail::store_commands},
    {"tray", detail::tray_commands},
    {"updater", detail::updater_commands},
    {"webview", webview_granted},
    {"window", window_granted},
};

// Names reached by two permissions of the manifests: each holds the grant pair twice.
constexpr std::string_view doubled_names[] = {
    "plugin:dialog|open",  "plugin:dialog|save",         "plugin:fs|exists",  "plugin:fs|mkdir",
    "plugin:fs|read_file", "plugin:notification|notify", "plugin:shell|open", "plugin:sql|select"};

constexpr std::string_view main_window_label = "main";

// Compares the complete name, prefix included, so a misspelled entry in doubled_names raises no
// error and simply leaves its command with one pair.
std::size_t pair_count(std::string_view name) {
  for (std::string_view doubled : doubled_names) {
    if (doubled == name)
      return 2;
  }
  return 1;
}

// The glob and the service pattern every grant carries, each compiled once: grants share the
// compiled pattern, and a copy of the short "main" glob allocates nothing.
struct CompiledGrantParts {
  LabelGlob main_window;
  RemoteOriginPattern service;
};

// Stops at the first failure, so when both texts are bad only the glob's error is reported.
std::expected<CompiledGrantParts, std::string> compile_grant_parts() {
  auto glob = LabelGlob::compile(main_window_label);
  if (!glob)
    return std::unexpected(glob.error());
  auto pattern = RemoteOriginPattern::compile(service_pattern_text());
  if (!pattern)
    return std::unexpected(pattern.error());
  return CompiledGrantParts{std::move(*glob), std::move(*pattern)};
}

// With no webview globs, the window glob alone settles the label check in label_matches, and every
// webview inside the main window is covered. The scope id is left empty.
CommandGrant main_window_grant(const CompiledGrantParts& parts, CallerOrigin origin) {
  return CommandGrant{.origin = std::move(origin),
                      .window_globs = {parts.main_window},
                      .webview_globs = {},
                      .scope_id = {}};
}

// Adds the local grant first and the remote one second. A caller is either local or remote, so at
// most one of the two can match it.
void append_grant_pair(const CompiledGrantParts& parts, std::vector<CommandGrant>& grants) {
  grants.push_back(main_window_grant(parts, LocalPages{}));
  grants.push_back(main_window_grant(parts, RemotePages{parts.service}));
}

}  // namespace

std::string service_pattern_text() {
  return std::string(build_values::service_origin) + "/*";
}

// Builds the whole map or returns an error, never a partial map. With 144 names, eight of them
// doubled, it holds 288 + 16 = 304 grants.
std::expected<CommandGrantMap, std::string> build_allowed_commands() {
  const auto parts = compile_grant_parts();
  if (!parts)
    return std::unexpected(parts.error());
  CommandGrantMap allowed;
  for (const GrantedFacility& facility : granted_facilities) {
    for (std::string_view command : facility.commands) {
      // Facility "sql" and command "select" give "plugin:sql|select", the form that callers of the
      // lookup have to use.
      std::string name = "plugin:" + std::string(facility.page_name) + "|" + std::string(command);
      std::vector<CommandGrant> grants;
      // For "plugin:sql|select" the loop runs twice and leaves four grants: local, remote, local,
      // remote. pair_count reads name on each pass, so name may only be moved away after the loop.
      for (std::size_t pair = 0; pair < pair_count(name); ++pair)
        append_grant_pair(*parts, grants);
      allowed.insert_or_assign(std::move(name), std::move(grants));
    }
  }
  return allowed;
}

}  // namespace scrivan::config

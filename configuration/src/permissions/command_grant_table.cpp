// The facility commands the main window's pages may invoke, each for local pages and for remote
// pages of the service origin.
#include "configuration/command_grant_table.hpp"

#include <span>

#include "configuration/build_values.hpp"

namespace scrivan::config {
namespace {

constexpr std::string_view app_granted[] = {"bundle_type", "framework_version", "identifier",
                                            "name",        "register_listener", "remove_listener",
                                            "version"};
constexpr std::string_view dialog_granted[] = {"message", "open", "save"};
constexpr std::string_view event_granted[] = {"emit", "emit_to", "listen", "unlisten"};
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
constexpr std::string_view image_granted[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view menu_granted[] = {"append",
                                             "create_default",
                                             "get",
                                             "insert",
                                             "is_checked",
                                             "is_enabled",
                                             "items",
                                             "new",
                                             "popup",
                                             "prepend",
                                             "remove",
                                             "remove_at",
                                             "set_accelerator",
                                             "set_as_app_menu",
                                             "set_as_help_menu_for_nsapp",
                                             "set_as_window_menu",
                                             "set_as_windows_menu_for_nsapp",
                                             "set_checked",
                                             "set_enabled",
                                             "set_icon",
                                             "set_text",
                                             "text"};
constexpr std::string_view notification_granted[] = {"batch",
                                                     "cancel",
                                                     "check_permissions",
                                                     "create_channel",
                                                     "delete_channel",
                                                     "get_active",
                                                     "get_pending",
                                                     "is_permission_granted",
                                                     "list_channels",
                                                     "notify",
                                                     "permission_state",
                                                     "register_action_types",
                                                     "register_listener",
                                                     "remove_active",
                                                     "request_permission",
                                                     "show"};
constexpr std::string_view path_granted[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view resources_granted[] = {"close"};
constexpr std::string_view shell_granted[] = {"open"};
constexpr std::string_view sql_granted[] = {"close", "execute", "load", "select"};
constexpr std::string_view store_granted[] = {"clear", "delete", "entries", "get",   "get_store",
                                              "has",   "keys",   "length",  "load",  "reload",
                                              "reset", "save",   "set",     "values"};
constexpr std::string_view tray_granted[] = {"get_by_id",
                                             "new",
                                             "remove_by_id",
                                             "set_icon",
                                             "set_icon_as_template",
                                             "set_menu",
                                             "set_show_menu_on_left_click",
                                             "set_temp_dir_path",
                                             "set_title",
                                             "set_tooltip",
                                             "set_visible"};
constexpr std::string_view updater_granted[] = {"check", "download", "download_and_install",
                                                "install"};
constexpr std::string_view webview_granted[] = {"get_all_webviews", "internal_toggle_devtools",
                                                "webview_position", "webview_size"};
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

struct GrantedFacility {
  std::string_view page_name;
  std::span<const std::string_view> commands;
};

constexpr GrantedFacility granted_facilities[] = {
    {"app", app_granted},
    {"dialog", dialog_granted},
    {"event", event_granted},
    {"fs", fs_granted},
    {"image", image_granted},
    {"menu", menu_granted},
    {"notification", notification_granted},
    {"path", path_granted},
    {"resources", resources_granted},
    {"shell", shell_granted},
    {"sql", sql_granted},
    {"store", store_granted},
    {"tray", tray_granted},
    {"updater", updater_granted},
    {"webview", webview_granted},
    {"window", window_granted},
};

// Names reached by two permissions of the manifests: each holds the grant pair twice.
constexpr std::string_view doubled_names[] = {
    "plugin:dialog|open",  "plugin:dialog|save",         "plugin:fs|exists",  "plugin:fs|mkdir",
    "plugin:fs|read_file", "plugin:notification|notify", "plugin:shell|open", "plugin:sql|select"};

constexpr std::string_view main_window_label = "main";

std::size_t pair_count(std::string_view name) {
  for (std::string_view doubled : doubled_names) {
    if (doubled == name)
      return 2;
  }
  return 1;
}

std::expected<CommandGrant, std::string> main_window_grant(CallerOrigin origin) {
  auto glob = LabelGlob::compile(main_window_label);
  if (!glob)
    return std::unexpected(glob.error());
  return CommandGrant{
      .origin = std::move(origin), .window_globs = {*glob}, .webview_globs = {}, .scope_id = {}};
}

// Compiles a fresh glob and pattern for every grant: no grant shares another's.
std::expected<void, std::string> append_grant_pair(std::vector<CommandGrant>& grants) {
  auto local = main_window_grant(LocalPages{});
  if (!local)
    return std::unexpected(local.error());
  grants.push_back(std::move(*local));
  auto pattern = RemoteOriginPattern::compile(service_pattern_text());
  if (!pattern)
    return std::unexpected(pattern.error());
  auto remote = main_window_grant(RemotePages{std::move(*pattern)});
  if (!remote)
    return std::unexpected(remote.error());
  grants.push_back(std::move(*remote));
  return {};
}

}  // namespace

std::string service_pattern_text() {
  return std::string(build_values::service_origin) + "/*";
}

std::expected<CommandGrantMap, std::string> build_allowed_commands() {
  CommandGrantMap allowed;
  for (const GrantedFacility& facility : granted_facilities) {
    for (std::string_view command : facility.commands) {
      std::string name = "plugin:" + std::string(facility.page_name) + "|" + std::string(command);
      std::vector<CommandGrant> grants;
      for (std::size_t pair = 0; pair < pair_count(name); ++pair) {
        if (auto appended = append_grant_pair(grants); !appended) {
          return std::unexpected(appended.error());
        }
      }
      allowed.insert_or_assign(std::move(name), std::move(grants));
    }
  }
  return allowed;
}

}  // namespace scrivan::config

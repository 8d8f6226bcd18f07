// The command lists of the facilities whose every command the main window's pages are granted:
// the manifest builders make their rules from these lists and the grant table grants them whole.
#pragma once

#include <string_view>

namespace scrivan::config::detail {

// "message" also serves the ask and confirm permissions, so those are not commands of their own.
// With open and save doubled, the three names yield ten grants.
inline constexpr std::string_view dialog_commands[] = {"message", "open", "save"};
// Each name becomes one pair, so these four give eight grants, half for local pages and half for
// remote ones.
inline constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
// Adding a name to this list is enough to make it callable: the grant table picks it up as
// "plugin:image|" plus the name, for local and remote pages alike. The same holds for the other
// lists in this header.
inline constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba",
                                                      "size"};
// The names must match the spelling a page uses, as the lookup compares the full text. Twenty-two
// names give 44 grants.
inline constexpr std::string_view menu_commands[] = {"append",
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
// "notify" is among the doubled names, so these sixteen commands produce 34 grants and not 32.
// Renaming it here would also require the matching entry in doubled_names to change.
inline constexpr std::string_view notification_commands[] = {"batch",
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
// To withhold one of these from the pages, the facility needs its own shorter list in the grant
// table, as app, webview and window have; removing it here would drop its manifest rules too.
inline constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
inline constexpr std::string_view resources_commands[] = {"close"};
// All four are granted to the pages, although the manifest's default group has only three: the
// grant table reads this list and not the default groups.
inline constexpr std::string_view sql_commands[] = {"close", "execute", "load", "select"};
// get and get_store are separate commands, as are load and reload. The fourteen names give 28
// grants.
inline constexpr std::string_view store_commands[] = {
    "clear",  "delete", "entries", "get",   "get_store", "has", "keys",
    "length", "load",   "reload",  "reset", "save",      "set", "values"};
// Eleven names, 22 grants; the matching default group in the built-in manifests lists the same
// eleven.
inline constexpr std::string_view tray_commands[] = {"get_by_id",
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
// download_and_install is a command in its own right, so withholding download and install alone
// would still leave it granted.
inline constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install",
                                                        "install"};

}  // namespace scrivan::config::detail

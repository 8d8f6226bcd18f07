// The manifests of the framework's built-in facilities and the "core" manifest that gathers their
// default groups. Every rule follows from a command, so only the command lists are written (the
// fully granted facilities' lists are shared with the grant table).
#include "facility_commands.hpp"
#include "manifest_parts.hpp"

namespace scrivan::config::detail {
namespace {

// Each entry is a key of builtin_facilities followed by ":default", so "core:path:default" refers
// to the default group of the "core:path" manifest. The nine entries match the nine rows of that
// table. A facility added there joins the core defaults only when its entry is added here as well.
constexpr std::string_view core_default[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};
// This list feeds the manifest alone. The grant table keeps its own shorter list for the facility,
// app_granted, so a command added here gets its rules without becoming callable from the pages.
constexpr std::string_view app_commands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "fetch_data_store_identifiers",
                                             "framework_version",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "version"};
// Seven of the fourteen commands: the reads of name, version, identifier, framework version and
// bundle type, and the two listener calls. Hiding, showing, theming, the dock, the icon and the
// data stores stay out. app_granted names the same seven with underscores, and as neither list is
// derived from the other, a change to one has to be repeated in the other to keep them equal.
constexpr std::string_view app_default[] = {"allow-version",           "allow-name",
                                            "allow-framework-version", "allow-identifier",
                                            "allow-bundle-type",       "allow-register-listener",
                                            "allow-remove-listener"};
// All four entries of event_commands, in another order. The order differs from the command list in
// several of these groups, so compare them by name and not by position.
constexpr std::string_view event_default[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};
// Covers the whole of image_commands. A command added to that shared list is granted to the pages
// by the grant table at once, but enters this group only when its hyphenated name is written here.
constexpr std::string_view image_default[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};
// All twenty-two entries of menu_commands. Two names are easy to confuse and both are needed:
// allow-set-as-window-menu belongs to set_as_window_menu, while
// allow-set-as-windows-menu-for-nsapp belongs to set_as_windows_menu_for_nsapp.
constexpr std::string_view menu_default[] = {"allow-new",
                                             "allow-append",
                                             "allow-prepend",
                                             "allow-insert",
                                             "allow-remove",
                                             "allow-remove-at",
                                             "allow-items",
                                             "allow-get",
                                             "allow-popup",
                                             "allow-create-default",
                                             "allow-set-as-app-menu",
                                             "allow-set-as-window-menu",
                                             "allow-text",
                                             "allow-set-text",
                                             "allow-is-enabled",
                                             "allow-set-enabled",
                                             "allow-set-accelerator",
                                             "allow-set-as-windows-menu-for-nsapp",
                                             "allow-set-as-help-menu-for-nsapp",
                                             "allow-is-checked",
                                             "allow-set-checked",
                                             "allow-set-icon"};
// All eight entries of path_commands; resolve and resolve_directory are separate commands and so
// need a permission each.
constexpr std::string_view path_default[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};
// The facility has the single command close, so this group grants all of it.
constexpr std::string_view resources_default[] = {"allow-close"};
// All eleven entries of tray_commands. set_icon and set_icon_as_template are separate commands,
// and neither permission stands in for the other.
constexpr std::string_view tray_default[] = {"allow-new",
                                             "allow-get-by-id",
                                             "allow-remove-by-id",
                                             "allow-set-icon",
                                             "allow-set-menu",
                                             "allow-set-tooltip",
                                             "allow-set-title",
                                             "allow-set-visible",
                                             "allow-set-temp-dir-path",
                                             "allow-set-icon-as-template",
                                             "allow-set-show-menu-on-left-click"};
// Eighteen commands, of which the pages are granted the four in webview_granted. As with
// app_commands, a new entry here reaches the manifest only. Most names carry the word webview,
// which keeps them distinct from window commands such as set_size and set_focus when read side by
// side.
constexpr std::string_view webview_commands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
// Four of the eighteen commands, the same four that webview_granted lists: three reads and the
// devtools toggle. Creating, closing, moving, resizing or printing a webview is not part of the
// group.
constexpr std::string_view webview_default[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size",
                                                "allow-internal-toggle-devtools"};
// The complete set of 76 window commands. Only the 26 named in window_default are in the default
// group, and the same 26 are repeated in window_granted for the pages. The other 50, among them
// close, destroy, create and nearly all the setters, have rules in the manifest but no grant in
// the grant table.
constexpr std::string_view window_commands[] = {"available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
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
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// Reads of window, monitor and cursor state, with one exception: allow-internal-toggle-maximize,
// whose command changes the window. The similarly named toggle_maximize is a separate command and
// is not in the group. window_granted spells out the same 26 commands with underscores, so an edit
// here does not alter what the pages may call.
constexpr std::string_view window_default[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-internal-toggle-maximize"};

// Joins each key to its commands and its default group. The keys carry a "core:" prefix that the
// grant table does not use: the manifest "core:window" belongs to the commands granted as
// "plugin:window|title" and the like. The app, webview and window lists are defined above, the
// other six come from the shared header, where an edit changes manifest and grants together.
constexpr CommandFacility builtin_facilities[] = {
    {"core:app", app_commands, app_default},
    {"core:event", event_commands, event_default},
    {"core:image", image_commands, image_default},
    {"core:menu", menu_commands, menu_default},
    {"core:path", path_commands, path_default},
    {"core:resources", resources_commands, resources_default},
    {"core:tray", tray_commands, tray_default},
    {"core:webview", webview_commands, webview_default},
    {"core:window", window_commands, window_default},
};

}  // namespace

// Fills the table with ten manifests: "core" and one for each row of builtin_facilities. Keys are
// unique across these and the ones add_added_manifests writes, so the two functions can run in
// either order with the same result.
void add_builtin_manifests(ManifestTable& table) {
  // The "core" manifest receives a default group and no rules of its own here, because it has no
  // commands; its group refers to the default groups of the other manifests.
  PermissionManifest core;
  core.default_group = default_group_of(core_default);
  // After the move, core must not be read again. An earlier "core" entry in the table would be
  // replaced, not merged.
  table.insert_or_assign("core", std::move(core));
  // The groups named in core_default become present in the table through this loop, which is why a
  // key changed in builtin_facilities has to be changed in core_default too.
  for (const CommandFacility& facility : builtin_facilities) {
    // The row's key is a view, so an owning string is made for the table. Each manifest is built
    // afresh from its row, which makes a second call rewrite the same entries.
    table.insert_or_assign(std::string(facility.key), command_manifest(facility));
  }
}

}  // namespace scrivan::config::detail

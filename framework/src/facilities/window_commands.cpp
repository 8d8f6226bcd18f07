// The page commands of the window ("window") and web view ("webview") services: queries of the
// real window and monitors, and the maximize and inspector toggles.
#include "app_core.hpp"
#include "builtin_facilities.hpp"
#include "facility_support.hpp"
#include "framework/command_table.hpp"

namespace scrivan::framework::detail {
namespace {

// Both tables in this file use this value for every entry, unlike the updater, whose commands go
// to a runtime worker.
constexpr auto at_once = CommandRuns::AtOnce;

// The platform object belongs to the backend; the reference is meant for use within the call and
// not for keeping.
WindowPlatform& platform_of(const CommandCall& call) {
  return call.application().core().backend().window_platform();
}

// A query answered from the status of the window the call names.
template <Json (*Answer)(const WindowStatus&)>
Result<Json> status_query(const CommandCall& call) {
  // The label is settled before the platform is asked, so an argument error and a window that does
  // not exist give different texts.
  auto label = called_window(call);
  if (!label)
    return std::unexpected(label.error());
  auto status = platform_of(call).window_status(*label);
  if (!status)
    return std::unexpected(std::string("window not found"));
  return Answer(*status);
}

// From here to theme, each function is a template argument of status_query and must keep this
// exact signature. They see one snapshot of the window and cannot fail; a missing window has
// already been answered by then. A new query needs one such function and one line in
// window_commands.
Json scale_factor(const WindowStatus& s) {
  return s.scale_factor;
}
Json inner_position(const WindowStatus& s) {
  return position_json(s.inner_position);
}
Json outer_position(const WindowStatus& s) {
  return position_json(s.outer_position);
}
Json inner_size(const WindowStatus& s) {
  return size_json(s.inner_size);
}
Json outer_size(const WindowStatus& s) {
  return size_json(s.outer_size);
}
Json always_on_top(const WindowStatus& s) {
  return s.always_on_top;
}
Json closable(const WindowStatus& s) {
  return s.closable;
}
Json decorated(const WindowStatus& s) {
  return s.decorated;
}
Json enabled(const WindowStatus& s) {
  return s.enabled;
}
Json focused(const WindowStatus& s) {
  return s.focused;
}
Json fullscreen(const WindowStatus& s) {
  return s.fullscreen;
}
// This platform's windows do not track these two: every window may be maximized and minimized.
Json maximizable(const WindowStatus&) {
  return true;
}
Json minimizable(const WindowStatus&) {
  return true;
}
Json maximized(const WindowStatus& s) {
  return s.maximized;
}
Json minimized(const WindowStatus& s) {
  return s.minimized;
}
Json resizable(const WindowStatus& s) {
  return s.resizable;
}
Json visible(const WindowStatus& s) {
  return s.visible;
}
Json title(const WindowStatus& s) {
  return s.title;
}
// Only Dark is tested, so any other theme value is reported as "light".
Json theme(const WindowStatus& s) {
  return s.theme == ColourTheme::Dark ? "dark" : "light";
}

// The labels come from the core's own list of windows, not from the platform, so no window status
// is needed.
Result<Json> all_windows(const CommandCall& call) {
  return Json(call.application().core().window_labels());
}

// This asks about the window the call came from and takes no label argument. A window without a
// status gives null here, where status_query would give an error.
Result<Json> current_monitor(const CommandCall& call) {
  auto status = platform_of(call).window_status(call.window_label());
  if (!status)
    return Json(nullptr);
  // The window's monitor is worked out from its status and the current monitor list. The list is
  // fetched anew on each call, so monitors plugged in or removed in between are taken into
  // account.
  return optional_monitor_json(monitor_of_window(platform_of(call).monitors(), *status));
}

Result<Json> primary_monitor(const CommandCall& call) {
  return optional_monitor_json(platform_of(call).primary_monitor());
}

// Starting from an explicit array matters: with no monitors the page gets [] and not null.
Result<Json> available_monitors(const CommandCall& call) {
  Json list = Json::array();
  for (const auto& monitor : platform_of(call).monitors())
    list.push_back(monitor_json(monitor));
  return list;
}

struct Point {
  double x = 0;
  double y = 0;
};

// Both coordinates are required, and x is checked first. They stay doubles, so fractions and
// negative positions reach the lookup unchanged.
Result<Point> read_point(const CommandCall& call) {
  auto x = command_argument<double>(call, "x");
  if (!x)
    return std::unexpected(x.error());
  auto y = command_argument<double>(call, "y");
  if (!y)
    return std::unexpected(y.error());
  return Point{*x, *y};
}

// The lookup is optional, so a point outside every monitor is a normal answer and not a failed
// command.
Result<Json> monitor_from_point(const CommandCall& call, Point point) {
  return optional_monitor_json(monitor_at(platform_of(call).monitors(), point.x, point.y));
}

Result<Json> cursor_position(const CommandCall& call) {
  const auto cursor = platform_of(call).cursor_position();
  return Json{{"x", cursor.x}, {"y", cursor.y}};
}

// The label arrives already resolved by called_window, which the table names as the reader.
// Failures of the platform go to the page as they are.
Result<void> toggle_maximize(const CommandCall& call, std::string label) {
  return platform_of(call).toggle_maximize(label);
}

// The texts are the names pages call, so renaming one breaks its callers, as with
// internal_toggle_maximize in the script of page_script below. Entries with one function read
// their own arguments; entries with two have the first one's result passed to the second.
constexpr PageCommand window_commands[] = {
    command_entry<all_windows>("get_all_windows", at_once),
    command_entry<status_query<scale_factor>>("scale_factor", at_once),
    command_entry<status_query<inner_position>>("inner_position", at_once),
    command_entry<status_query<outer_position>>("outer_position", at_once),
    command_entry<status_query<inner_size>>("inner_size", at_once),
    command_entry<status_query<outer_size>>("outer_size", at_once),
    command_entry<status_query<always_on_top>>("is_always_on_top", at_once),
    command_entry<status_query<closable>>("is_closable", at_once),
    command_entry<status_query<decorated>>("is_decorated", at_once),
    command_entry<status_query<enabled>>("is_enabled", at_once),
    command_entry<status_query<focused>>("is_focused", at_once),
    command_entry<status_query<fullscreen>>("is_fullscreen", at_once),
    command_entry<status_query<maximizable>>("is_maximizable", at_once),
    command_entry<status_query<maximized>>("is_maximized", at_once),
    command_entry<status_query<minimizable>>("is_minimizable", at_once),
    command_entry<status_query<minimized>>("is_minimized", at_once),
    command_entry<status_query<resizable>>("is_resizable", at_once),
    command_entry<status_query<visible>>("is_visible", at_once),
    command_entry<status_query<title>>("title", at_once),
    command_entry<status_query<theme>>("theme", at_once),
    command_entry<current_monitor>("current_monitor", at_once),
    command_entry<primary_monitor>("primary_monitor", at_once),
    command_entry<available_monitors>("available_monitors", at_once),
    command_entry<read_point, monitor_from_point>("monitor_from_point", at_once),
    command_entry<cursor_position>("cursor_position", at_once),
    command_entry<called_window, toggle_maximize>("internal_toggle_maximize", at_once),
};

// The same text fills all three keys, because a view shares its window's label. The window label
// is given in both spellings, so a page may read either.
Result<Json> all_webviews(const CommandCall& call) {
  Json list = Json::array();
  for (const auto& label : call.application().core().window_labels())
    list.push_back(Json{{"windowLabel", label}, {"window_label", label}, {"label", label}});
  return list;
}

// Each window holds one web view, labelled as the window.
Result<std::string> called_webview(const CommandCall& call) {
  auto label = optional_command_argument<std::string>(call, "label");
  if (!label)
    return std::unexpected(label.error());
  // A missing label and an empty one are treated alike: both mean the view that made the call.
  const std::string chosen = label->value_or(std::string());
  const std::string view = chosen.empty() ? call.webview_label() : chosen;
  // The check covers the caller's own view too. Since views share their window's label, asking the
  // core for a window is enough.
  if (!call.application().core().has_window(view))
    return std::unexpected(std::string("webview not found"));
  return view;
}

// Differs from status_query in that the label was resolved by called_webview beforehand. The
// status can still be missing, and the text then speaks of a web view, not a window.
template <Json (*Answer)(const WindowStatus&)>
Result<Json> webview_query(const CommandCall& call, std::string label) {
  auto status = platform_of(call).window_status(label);
  if (!status)
    return std::unexpected(std::string("webview not found"));
  return Answer(*status);
}

// This and webview_size read the view's own rectangle, which the status keeps apart from the
// window's inner and outer ones.
Json webview_position(const WindowStatus& s) {
  return position_json(s.webview_position);
}
Json webview_size(const WindowStatus& s) {
  return size_json(s.webview_size);
}

Result<void> toggle_devtools(const CommandCall& call, std::string label) {
  return platform_of(call).toggle_devtools(label);
}

// webview_commands_with_inspector copies these entries by index. An entry added here must be added
// there as well, or it will be missing in builds with the inspector.
constexpr PageCommand webview_commands[] = {
    command_entry<all_webviews>("get_all_webviews", at_once),
    command_entry<called_webview, webview_query<webview_position>>("webview_position", at_once),
    command_entry<called_webview, webview_query<webview_size>>("webview_size", at_once),
};

// Only in builds with the web inspector does the command exist.
constexpr PageCommand webview_commands_with_inspector[] = {
    webview_commands[0],
    webview_commands[1],
    webview_commands[2],
    command_entry<called_webview, toggle_devtools>("internal_toggle_devtools", at_once),
};

}  // namespace

std::span<const PageCommand> WindowFacility::page_commands() const {
  return window_commands;
}

// The answer is taken once and kept, because page_commands picks its table by it. start must
// therefore run before the commands are collected.
void WebviewFacility::start(const ApplicationHandle& app) {
  inspector_ = app.core().backend().window_platform().devtools_available();
}

// Both tables are constants with static storage, so the returned span stays valid for as long as
// the program runs.
std::span<const PageCommand> WebviewFacility::page_commands() const {
  if (inspector_)
    return webview_commands_with_inspector;
  return webview_commands;
}

// The script listens in the capture phase, so it sees the double click before handlers on the
// page's elements do. closest also matches the clicked element itself, so a click on a child of a
// marked region counts. The bridge is looked up at each event, not at load, and a rejected call is
// swallowed.
std::string WindowFacility::page_script() const {
  return R"js((() => {
  "use strict";
  const invoke = (cmd, args) => {
    const bridge = window.__SCRIVAN_INTERNALS__;
    if (bridge) bridge.invoke(cmd, args).catch(() => {});
  };
  document.addEventListener("dblclick", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target && target.closest("[data-scrivan-drag-region]"))
      invoke("plugin:window|internal_toggle_maximize", {});
  }, true);
})();)js";
}

// Shift normally makes the key "I", but with Caps Lock on it may arrive as "i", so both are
// accepted. Without the inspector the command is not in the table; the call is then rejected and
// the catch keeps that quiet. The empty arguments make called_webview choose the calling view.
std::string WebviewFacility::page_script() const {
  return R"js((() => {
  "use strict";
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey && event.shiftKey && !event.altKey &&
        (event.key === "I" || event.key === "i")) {
      const bridge = window.__SCRIVAN_INTERNALS__;
      if (bridge) bridge.invoke("plugin:webview|internal_toggle_devtools", {}).catch(() => {});
    }
  }, true);
})();)js";
}

}  // namespace scrivan::framework::detail

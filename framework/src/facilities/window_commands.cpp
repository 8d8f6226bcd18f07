// The page commands of the window ("window") and web view ("webview") services: queries of the
// real window and monitors, and the maximize and inspector toggles.
#include <array>
#include <functional>

#include "app_core.hpp"
#include "builtin_facilities.hpp"
#include "facility_support.hpp"

namespace scrivan::framework::detail {
namespace {

using Body = Result<Json> (*)(CommandCall&);
struct WindowCommand {
  std::string_view name;
  Body body;
};

WindowPlatform& platform_of(const CommandCall& call) {
  return call.application().core().backend().window_platform();
}

Result<WindowStatus> called_status(const CommandCall& call) {
  auto label = called_window(call);
  if (!label)
    return std::unexpected(label.error());
  auto status = platform_of(call).window_status(*label);
  if (!status)
    return std::unexpected(std::string("window not found"));
  return status;
}

// Queries answered from the window's status alone.
struct StatusQuery {
  std::string_view name;
  Json (*answer)(const WindowStatus&);
};

const char* theme_name(ColourTheme theme) {
  return theme == ColourTheme::Dark ? "dark" : "light";
}

const std::array status_queries{
    StatusQuery{"scale_factor", [](const WindowStatus& s) { return Json(s.scale_factor); }},
    StatusQuery{"inner_position",
                [](const WindowStatus& s) { return position_json(s.inner_position); }},
    StatusQuery{"outer_position",
                [](const WindowStatus& s) { return position_json(s.outer_position); }},
    StatusQuery{"inner_size", [](const WindowStatus& s) { return size_json(s.inner_size); }},
    StatusQuery{"outer_size", [](const WindowStatus& s) { return size_json(s.outer_size); }},
    StatusQuery{"is_always_on_top", [](const WindowStatus& s) { return Json(s.always_on_top); }},
    StatusQuery{"is_closable", [](const WindowStatus& s) { return Json(s.closable); }},
    StatusQuery{"is_decorated", [](const WindowStatus& s) { return Json(s.decorated); }},
    StatusQuery{"is_enabled", [](const WindowStatus& s) { return Json(s.enabled); }},
    StatusQuery{"is_focused", [](const WindowStatus& s) { return Json(s.focused); }},
    StatusQuery{"is_fullscreen", [](const WindowStatus& s) { return Json(s.fullscreen); }},
    // This platform's windows do not track these two: every window may be maximized and
    // minimized.
    StatusQuery{"is_maximizable", [](const WindowStatus&) { return Json(true); }},
    StatusQuery{"is_minimizable", [](const WindowStatus&) { return Json(true); }},
    StatusQuery{"is_maximized", [](const WindowStatus& s) { return Json(s.maximized); }},
    StatusQuery{"is_minimized", [](const WindowStatus& s) { return Json(s.minimized); }},
    StatusQuery{"is_resizable", [](const WindowStatus& s) { return Json(s.resizable); }},
    StatusQuery{"is_visible", [](const WindowStatus& s) { return Json(s.visible); }},
    StatusQuery{"title", [](const WindowStatus& s) { return Json(s.title); }},
    StatusQuery{"theme", [](const WindowStatus& s) { return Json(theme_name(s.theme)); }},
};

Result<Json> all_windows(CommandCall& call) {
  return Json(call.application().core().window_labels());
}

Result<Json> current_monitor(CommandCall& call) {
  auto status = platform_of(call).window_status(call.window_label());
  if (!status)
    return Json(nullptr);
  return optional_monitor_json(monitor_of_window(platform_of(call).monitors(), *status));
}

Result<Json> primary_monitor(CommandCall& call) {
  return optional_monitor_json(platform_of(call).primary_monitor());
}

Result<Json> available_monitors(CommandCall& call) {
  Json list = Json::array();
  for (const auto& monitor : platform_of(call).monitors())
    list.push_back(monitor_json(monitor));
  return list;
}

Result<Json> monitor_from_point(CommandCall& call) {
  auto x = number_argument(call, "x");
  if (!x)
    return std::unexpected(x.error());
  auto y = number_argument(call, "y");
  if (!y)
    return std::unexpected(y.error());
  return optional_monitor_json(monitor_at(platform_of(call).monitors(), *x, *y));
}

Result<Json> cursor_position(CommandCall& call) {
  const auto cursor = platform_of(call).cursor_position();
  return Json{{"x", cursor.x}, {"y", cursor.y}};
}

Result<Json> toggle_maximize(CommandCall& call) {
  auto label = called_window(call);
  if (!label)
    return std::unexpected(label.error());
  if (auto toggled = platform_of(call).toggle_maximize(*label); !toggled)
    return std::unexpected(toggled.error());
  return Json(nullptr);
}

const std::array window_commands{
    WindowCommand{"get_all_windows", all_windows},
    WindowCommand{"current_monitor", current_monitor},
    WindowCommand{"primary_monitor", primary_monitor},
    WindowCommand{"available_monitors", available_monitors},
    WindowCommand{"monitor_from_point", monitor_from_point},
    WindowCommand{"cursor_position", cursor_position},
    WindowCommand{"internal_toggle_maximize", toggle_maximize},
};

Result<Json> all_webviews(CommandCall& call) {
  Json list = Json::array();
  for (const auto& label : call.application().core().window_labels())
    list.push_back(Json{{"windowLabel", label}, {"window_label", label}, {"label", label}});
  return list;
}

Result<WindowStatus> webview_status(const CommandCall& call) {
  auto label = optional_argument<std::string>(call, "label");
  if (!label)
    return std::unexpected(label.error());
  const std::string chosen = label->value_or(std::string());
  const std::string view = chosen.empty() ? call.webview_label() : chosen;
  // Each window holds one web view, labelled as the window.
  if (!call.application().core().has_window(view))
    return std::unexpected(std::string("webview not found"));
  auto status = platform_of(call).window_status(view);
  if (!status)
    return std::unexpected(std::string("webview not found"));
  return status;
}

Result<Json> webview_position(CommandCall& call) {
  auto status = webview_status(call);
  if (!status)
    return std::unexpected(status.error());
  return position_json(status->webview_position);
}

Result<Json> webview_size(CommandCall& call) {
  auto status = webview_status(call);
  if (!status)
    return std::unexpected(status.error());
  return size_json(status->webview_size);
}

Result<Json> toggle_devtools(CommandCall& call) {
  auto status = webview_status(call);
  if (!status)
    return std::unexpected(status.error());
  auto label = optional_argument<std::string>(call, "label");
  const std::string chosen = label && *label ? **label : std::string();
  const std::string view = chosen.empty() ? call.webview_label() : chosen;
  if (auto toggled = platform_of(call).toggle_devtools(view); !toggled)
    return std::unexpected(toggled.error());
  return Json(nullptr);
}

const std::array webview_commands{
    WindowCommand{"get_all_webviews", all_webviews},
    WindowCommand{"webview_position", webview_position},
    WindowCommand{"webview_size", webview_size},
    WindowCommand{"internal_toggle_devtools", toggle_devtools},
};

template <std::size_t N>
bool run_from(const std::array<WindowCommand, N>& table, std::string_view command,
              CommandCall& call) {
  for (const auto& entry : table) {
    if (entry.name == command) {
      answer_command(std::move(call), entry.body(call));
      return true;
    }
  }
  return false;
}

}  // namespace

bool WindowFacility::run_command(std::string_view command, CommandCall& call) {
  for (const auto& query : status_queries) {
    if (query.name == command) {
      auto status = called_status(call);
      answer_command(std::move(call), status ? Result<Json>(query.answer(*status))
                                             : std::unexpected(status.error()));
      return true;
    }
  }
  return run_from(window_commands, command, call);
}

bool WebviewFacility::run_command(std::string_view command, CommandCall& call) {
  // Without the inspector in this build the command does not exist.
  if (command == "internal_toggle_devtools" &&
      !call.application().core().backend().window_platform().devtools_available())
    return false;
  return run_from(webview_commands, command, call);
}

}  // namespace scrivan::framework::detail

namespace scrivan::framework::detail {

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

std::string WebviewFacility::page_script() const {
  return R"js((() => {
  "use strict";
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey && event.shiftKey && !event.altKey && (event.key === "I" || event.key === "i")) {
      const bridge = window.__SCRIVAN_INTERNALS__;
      if (bridge) bridge.invoke("plugin:webview|internal_toggle_devtools", {}).catch(() => {});
    }
  }, true);
})();)js";
}

}  // namespace scrivan::framework::detail

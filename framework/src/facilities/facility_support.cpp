/*
 * Helpers for the facilities' page commands: called_window settles which open window a call is
 * about, and the rest turn window and monitor values into the JSON objects pages receive.
 */
#include "facility_support.hpp"

#include "app_core.hpp"

namespace scrivan::framework::detail {

Result<std::string> called_window(const CommandCall& call) {
  auto label = optional_command_argument<std::string>(call, "label");
  if (!label)
    return std::unexpected(label.error());
  const std::string chosen = label->value_or(std::string());
  const std::string window = chosen.empty() ? call.window_label() : chosen;
  // The check covers the calling window too, so a caller gets the label of a window the core knows
  // or an error.
  if (!call.application().core().has_window(window))
    return std::unexpected(std::string("window not found"));
  return window;
}

Json position_json(PhysicalPosition position) {
  return Json{{"x", position.x}, {"y", position.y}};
}

Json size_json(PhysicalSize size) {
  return Json{{"width", size.width}, {"height", size.height}};
}

Json monitor_json(const MonitorInfo& monitor) {
  // A monitor without a name has null there, so the key is still present.
  return Json{{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
              {"size", size_json(monitor.size)},
              {"position", position_json(monitor.position)},
              {"workArea",
               {{"position", position_json(monitor.work_area_position)},
                {"size", size_json(monitor.work_area_size)}}},
              {"scaleFactor", monitor.scale_factor}};
}

Json optional_monitor_json(const std::optional<MonitorInfo>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

}  // namespace scrivan::framework::detail

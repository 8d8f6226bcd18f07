#include "facility_support.hpp"

#include <charconv>
#include <cmath>

#include "app_core.hpp"
#include "framework/window.hpp"
#include "text_fill.hpp"

namespace scrivan::framework::detail {
namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

}  // namespace

Result<double> number_argument(const CommandCall& call, std::string_view key) {
  auto value = command_argument<Json>(call, key);
  if (!value)
    return std::unexpected(value.error());
  if (!value->is_number() || !std::isfinite(value->get<double>()))
    return std::unexpected(
        fill("invalid args `{}` for command `{}`: invalid type: {}, expected f64",
             {key, call.name(), value->is_null() ? "null" : value->dump()}));
  return value->get<double>();
}

Result<std::string> called_window(const CommandCall& call) {
  auto label = optional_argument<std::string>(call, "label");
  if (!label)
    return std::unexpected(label.error());
  const std::string chosen = label->value_or(std::string());
  const std::string window = chosen.empty() ? call.window_label() : chosen;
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

std::optional<std::uint32_t> channel_callback(const Json& value) {
  if (!value.is_string())
    return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(channel_prefix))
    return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(channel_prefix.size());
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return number;
}

void PageChannel::send(const ApplicationHandle& app, Json message) {
  const auto index = next_index_++;
  const Json delivered{{"message", std::move(message)}, {"index", index}, {"id", index}};
  (void)evaluate_page_script(WebWindow(app, window_label_),
                             app.core().bridge().delivery_script(callback_, delivered));
}

std::optional<PageChannel> channel_argument(const CommandCall& call, std::string_view key) {
  const auto& arguments = call.arguments();
  if (!arguments.is_object())
    return std::nullopt;
  const auto found = arguments.find(key);
  if (found == arguments.end())
    return std::nullopt;
  const auto callback = channel_callback(*found);
  if (!callback)
    return std::nullopt;
  return PageChannel(call.window_label(), *callback);
}

}  // namespace scrivan::framework::detail

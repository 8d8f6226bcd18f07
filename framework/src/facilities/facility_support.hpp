// Small pieces shared by the facilities' page commands: optional arguments, the window a call
// names, and the JSON shapes of positions, sizes and monitors. Private to the framework.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/commands.hpp"
#include "framework/platform/window_platform.hpp"

namespace scrivan::framework::detail {

// Absent or null: nothing; otherwise read as command_argument<T> reads it.
template <class T>
Result<std::optional<T>> optional_argument(const CommandCall& call, std::string_view key) {
  const auto& arguments = call.arguments();
  if (!arguments.is_object())
    return std::optional<T>();
  const auto found = arguments.find(key);
  if (found == arguments.end() || found->is_null())
    return std::optional<T>();
  auto value = command_argument<T>(call, key);
  if (!value)
    return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// A finite JSON number.
Result<double> number_argument(const CommandCall& call, std::string_view key);

// The window a call is about: its `label` argument, or the calling window when that is absent
// or empty. "window not found" when no such window is open.
Result<std::string> called_window(const CommandCall& call);

Json position_json(PhysicalPosition position);
Json size_json(PhysicalSize size);
Json monitor_json(const MonitorInfo& monitor);
Json optional_monitor_json(const std::optional<MonitorInfo>& monitor);

// A page callback given as "__CHANNEL__:<n>": the number, or nothing for any other value.
std::optional<std::uint32_t> channel_callback(const Json& value);

// Sends message k (0, 1, ...) of a channel to the page of the window that opened it.
class PageChannel {
 public:
  PageChannel(std::string window_label, std::uint32_t callback)
      : window_label_(std::move(window_label)), callback_(callback) {}
  void send(const ApplicationHandle& app, Json message);

 private:
  std::string window_label_;
  std::uint32_t callback_;
  std::uint64_t next_index_ = 0;
};

// The channel under `key` of the call, or nothing when the argument is absent or no channel.
std::optional<PageChannel> channel_argument(const CommandCall& call, std::string_view key);

}  // namespace scrivan::framework::detail

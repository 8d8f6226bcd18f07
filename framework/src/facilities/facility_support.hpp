// Small pieces shared by the facilities' page commands: the window a call names and the JSON
// shapes of positions, sizes and monitors. Private to the framework.
#pragma once

#include <optional>
#include <string>

#include "framework/commands.hpp"
#include "framework/platform/window_platform.hpp"

namespace scrivan::framework::detail {

// The window a call is about: its `label` argument, or the calling window when that is absent
// or empty. "window not found" when no such window is open.
Result<std::string> called_window(const CommandCall& call);

Json position_json(PhysicalPosition position);
Json size_json(PhysicalSize size);
Json monitor_json(const MonitorInfo& monitor);
Json optional_monitor_json(const std::optional<MonitorInfo>& monitor);

}  // namespace scrivan::framework::detail

/*
 * Decides which monitor holds a point or most of a window. Positions and sizes become rectangles
 * of doubles, which are then tested for containment or shared area.
 */
#include "framework/platform/window_platform.hpp"

#include <algorithm>

namespace scrivan::framework {
namespace {

struct Area {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// Converting before adding keeps position plus size from overflowing an integer.
Area area_of(PhysicalPosition position, PhysicalSize size) {
  return {static_cast<double>(position.x), static_cast<double>(position.y),
          static_cast<double>(position.x) + size.width,
          static_cast<double>(position.y) + size.height};
}

// Right and bottom edges are excluded, so with monitors spanning 0 to 1920 and 1920 to 3840, x =
// 1920 belongs to the second alone.
bool holds(const Area& area, double x, double y) {
  return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

double overlap(const Area& a, const Area& b) {
  const double width = std::min(a.right, b.right) - std::max(a.left, b.left);
  const double height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x,
                                      double y) {
  for (const auto& monitor : monitors) {
    if (holds(area_of(monitor.position, monitor.size), x, y))
      return monitor;
  }
  return std::nullopt;
}

std::optional<MonitorInfo> monitor_of_window(const std::vector<MonitorInfo>& monitors,
                                             const WindowStatus& window) {
  const Area outer = area_of(window.outer_position, window.outer_size);
  const MonitorInfo* best = nullptr;
  double best_overlap = 0;
  for (const auto& monitor : monitors) {
    const double shared = overlap(outer, area_of(monitor.position, monitor.size));
    // A window from 1800 to 2200 shares 120 columns with the first of those monitors and 280 with
    // the second, which wins. On a tie the earlier monitor stays.
    if (shared > best_overlap) {
      best_overlap = shared;
      best = &monitor;
    }
  }
  if (best != nullptr)
    return *best;
  // Reached when no area is shared, as with a window of zero size; its top left corner then
  // decides.
  return monitor_at(monitors, window.outer_position.x, window.outer_position.y);
}

}  // namespace scrivan::framework

// What the platform tells about windows, their web views and the monitors, in physical pixels,
// and the two window actions a page may ask for. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace scrivan::framework {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  // The part not taken by panels and docks.
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

enum class ColourTheme { Light, Dark };

// One window as the window system has it now.
struct WindowStatus {
  std::string title;
  double scale_factor = 1.0;
  PhysicalPosition inner_position;  // the client area, desktop coordinates
  PhysicalPosition outer_position;  // the whole window with its frame
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  // The web view within the window's client area.
  PhysicalPosition webview_position;
  PhysicalSize webview_size;
  bool always_on_top = false;
  bool closable = true;
  bool decorated = true;
  bool enabled = true;
  bool focused = false;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool resizable = true;
  bool visible = true;
  ColourTheme theme = ColourTheme::Light;
};

struct CursorPosition {
  double x = 0;
  double y = 0;
};

class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;
  // Fails for a label of no open window.
  virtual Result<WindowStatus> window_status(std::string_view label) = 0;
  // Every monitor, the primary one first when the platform names one.
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual CursorPosition cursor_position() = 0;
  // Restores a maximized window, maximizes any other; a window that cannot be resized stays.
  virtual Result<void> toggle_maximize(std::string_view label) = 0;
  // Whether this build has the web inspector.
  virtual bool devtools_available() const = 0;
  // Opens the inspector of the window's web view, or closes it when it is open.
  virtual Result<void> toggle_devtools(std::string_view label) = 0;
};

// The monitor whose area holds the point, or nothing.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);
// The monitor a window is on: the one with the largest share of the window's outer area; when it
// touches none, the one holding its top-left corner, else nothing.
std::optional<MonitorInfo> monitor_of_window(const std::vector<MonitorInfo>& monitors,
                                             const WindowStatus& window);

}  // namespace scrivan::framework

// Tray icons (status indicators) with a menu, a tooltip, an icon and a title beside the icon.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/image.hpp"
#include "framework/menu.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

struct TrayIconSpec {
  std::string id;
  AppMenu menu;
  bool menu_on_left_click = true;
  std::string tooltip;
  std::optional<RgbaImage> icon;
  // Added to the application's menu handlers: it receives every menu selection.
  MenuHandler on_menu_selection;
};

// An icon the application keeps; found again by its id. Copyable; any thread.
class TrayIcon {
 public:
  TrayIcon(ApplicationHandle app, std::string id) : app_(std::move(app)), id_(std::move(id)) {}

  const std::string& id() const { return id_; }
  const ApplicationHandle& application() const { return app_; }

 private:
  ApplicationHandle app_;
  std::string id_;
};

// What build_tray_icon returns. Releasing it leaves the icon in place for the life of the
// application.
class TrayIconHandle {
 public:
  explicit TrayIconHandle(TrayIcon icon) : icon_(std::move(icon)) {}
  const TrayIcon& icon() const { return icon_; }

 private:
  TrayIcon icon_;
};

// UI thread.
Result<TrayIconHandle> build_tray_icon(const ApplicationHandle& app, TrayIconSpec spec);
std::optional<TrayIcon> find_tray_icon(const ApplicationHandle& app, std::string_view id);
// Sets the text beside the icon, or clears it given none (or an empty text). Carried out on the
// UI thread; a caller on another thread waits until it is done.
Result<void> set_tray_icon_title(const TrayIcon& icon, std::optional<std::string> title);
// Like set_tray_icon_title, with the title computed on the UI thread at the moment it is set, so
// titles derived from state that several threads change always show the latest state.
Result<void> set_tray_icon_title_from(const TrayIcon& icon,
                                      std::function<std::optional<std::string>()> compute_title);

}  // namespace scrivan::framework

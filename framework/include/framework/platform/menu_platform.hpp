// Menus shown for a page: pop-up menus over a window and tray icons whose every part may change.
// UI thread only. Menus arrive in platform form (platform_menu); a chosen entry reaches
// BackendEvents::menu_selected with its id, as the menu bar's entries do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/image.hpp"
#include "framework/menu.hpp"
#include "framework/platform/window_platform.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// Everything a tray icon shows. Applying it again with changes updates the icon in place.
struct TrayState {
  std::string id;
  std::optional<AppMenu> menu;
  std::optional<RgbaImage> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // beside the icon
  bool visible = true;
  // Where the icon's pixels are written for the indicator host; none: the backend's own folder.
  std::optional<std::filesystem::path> icon_folder;
};

class MenuPlatform {
 public:
  virtual ~MenuPlatform() = default;
  // Pops the menu up over the window: at `at` (physical pixels from the client area's top-left
  // corner), or at the pointer. Standard entries act on that window.
  virtual Result<void> popup_menu(std::string_view window_label, const AppMenu& menu,
                                  std::optional<PhysicalPosition> at) = 0;
  // Creates the tray icon of state.id, or brings an existing one to this state.
  virtual Result<void> apply_tray(const TrayState& state) = 0;
  virtual Result<void> remove_tray(std::string_view id) = 0;
};

}  // namespace scrivan::framework

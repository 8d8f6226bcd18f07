// Menus: the application's menu bar and the menus of tray icons.
//
// Building menus is pure and may be done on any thread; installing one is done on the UI thread.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/application.hpp"
#include "framework/image.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// An entry of the application's own; its selection reaches every menu handler with `id`.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  // "CmdOrCtrl+P", "Shift+Alt+F4", ...; CmdOrCtrl and Cmd mean Ctrl here.
  std::optional<std::string> accelerator;
  // Given: a check entry in that state, which it flips itself when chosen.
  std::optional<bool> checked;
  std::optional<RgbaImage> icon;  // shown before the text
};

// Entries whose action the platform supplies. Services, Hide, HideOthers, ShowAll and
// BringAllToFront have no counterpart on this platform and are left out when a menu is installed.
enum class StandardItemKind {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  BringAllToFront,
  Separator
};

struct StandardMenuItem {
  StandardItemKind kind = StandardItemKind::Separator;
  std::optional<std::string> text;  // none: the platform's own text
};

struct MenuEntry;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
  std::optional<RgbaImage> icon;
};

struct MenuEntry {
  std::variant<MenuItem, StandardMenuItem, Submenu> value;
};

struct AppMenu {
  std::vector<MenuEntry> entries;
};

// Fails when the accelerator cannot be parsed.
Result<MenuEntry> make_menu_item(std::string id, std::string text, bool enabled,
                                 std::optional<std::string> accelerator);
MenuEntry standard_menu_item(StandardItemKind kind, std::optional<std::string> text = {});
Result<MenuEntry> make_submenu(std::string title, bool enabled, std::vector<MenuEntry> entries);
Result<AppMenu> make_menu(std::vector<MenuEntry> entries);

// Installs the menu bar in every window (above the web view). UI thread.
Result<void> set_application_menu(const ApplicationHandle& app, AppMenu menu);

// The menu as this platform shows it: entries without a counterpart removed, then separators at
// the start or end of a menu, and runs of separators, reduced away.
AppMenu platform_menu(const AppMenu& menu);

// A parsed accelerator: modifiers and one key name ("P", "F4", "Plus", ...).
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace scrivan::framework

// Menus and tray icons that pages create and change (page names "menu" and "tray"): the model
// the pages' resource ids name, how it is shown through the platform, and how a chosen entry
// reaches the page. Private to the framework; UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/channel.hpp"
#include "framework/commands.hpp"
#include "framework/menu.hpp"
#include "framework/platform/menu_platform.hpp"
#include "framework/resources.hpp"

namespace scrivan::framework::detail {

enum class MenuKind { Menu, Submenu, MenuItem, Predefined, Check, Icon };

std::string_view menu_kind_name(MenuKind kind);
// The kind argument `key`; an unknown name reads as the JSON reader's unknown-variant text.
Result<MenuKind> menu_kind_argument(const CommandCall& call, std::string_view key,
                                    const Json& value);

// One menu, submenu or entry. Entries may sit in several menus at once.
struct PageMenuObject {
  MenuKind kind = MenuKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<RgbaImage> icon;
  StandardItemKind predefined = StandardItemKind::Separator;
  std::vector<std::shared_ptr<PageMenuObject>> children;  // Menu and Submenu
  std::optional<Channel> handler;                         // receives the id when chosen
  std::uint64_t token = 0;                                // names it in the platform's menus
};

using MenuObjectPtr = std::shared_ptr<PageMenuObject>;

// A tray icon of a page; it stays until removed by id, whatever becomes of the page's ids.
struct PageTray {
  TrayState state;
  MenuObjectPtr menu;
};

class PageMenuService {
 public:
  // A new object of the kind with the given id, or a generated one.
  MenuObjectPtr create(MenuKind kind, std::optional<std::string> id);
  // An entry of the platform's menus was chosen; false when it is none of the pages'.
  bool activated(std::string_view platform_id);

  // The menu as the platform shows it.
  AppMenu render(const PageMenuObject& menu) const;
  // Shows the changed model wherever it is installed: the menu bar and the tray icons.
  Result<void> refresh(const ApplicationHandle& app);

  // The page menu installed as the menu bar, if any.
  MenuObjectPtr app_menu;
  std::map<std::string, PageTray, std::less<>> trays;

 private:
  std::map<std::uint64_t, std::weak_ptr<PageMenuObject>> by_token_;
  std::uint64_t next_token_ = 1;
  std::uint64_t next_id_ = 1;
};

// Reads one entry of an `items` array: [rid, kind] of an existing object, or an inline object
// whose keys decide its kind.
Result<MenuObjectPtr> read_menu_entry(const CommandCall& call, PageMenuService& menus,
                                      const Json& entry);
// Fills a new object of its kind from an options object (null or absent: the defaults).
Result<void> fill_menu_object(const CommandCall& call, PageMenuService& menus,
                              PageMenuObject& object, const Json& options, std::string_view key);
// The object an [rid, kind] pair names.
Result<MenuObjectPtr> menu_object_pair(const CommandCall& call, const Json& pair,
                                       std::string_view key);

// The object the id names, if it is of that kind; otherwise the id is invalid for this caller.
Result<MenuObjectPtr> menu_object_of_kind(const CommandCall& call, ResourceId rid, MenuKind kind);

// Whether `child` may go into `container`: no menu inside another and no cycles.
Result<void> check_can_contain(const PageMenuObject& container, const MenuObjectPtr& child);

class MenuFacility : public Facility {
 public:
  explicit MenuFacility(std::shared_ptr<PageMenuService> menus) : menus_(std::move(menus)) {}
  std::string_view page_name() const override { return "menu"; }
  void start(const ApplicationHandle& app) override;
  std::span<const PageCommand> page_commands() const override;
  PageMenuService& menus() { return *menus_; }

 private:
  std::shared_ptr<PageMenuService> menus_;
};

class TrayFacility : public Facility {
 public:
  explicit TrayFacility(std::shared_ptr<PageMenuService> menus) : menus_(std::move(menus)) {}
  std::string_view page_name() const override { return "tray"; }
  std::span<const PageCommand> page_commands() const override;
  void stop(const ApplicationHandle& app) override;
  PageMenuService& menus() { return *menus_; }

 private:
  std::shared_ptr<PageMenuService> menus_;
};

}  // namespace scrivan::framework::detail

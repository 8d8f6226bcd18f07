/*
 * Builds the application's menu bar from six submenus and acts on the entries that are the
 * application's own. setup_menu builds the whole menu first, installs it, and only then registers
 * on_menu_selection, so a failure at either earlier step returns its error with no handler set
 * here. A selection comes back as an id string, which ties the handler to the ids given where the
 * submenus are built. Print and reload run a script in the main window, while support opens a page
 * through the opener facility.
 */
#include "shell/app_menu.hpp"

#include <array>
#include <utility>
#include <vector>

#include "framework/facilities/opener.hpp"
#include "framework/window.hpp"
#include "shell/focus_main_window.hpp"

namespace scrivan::shell {
namespace {

using framework::MenuEntry;
using framework::Result;
using framework::StandardItemKind;

MenuEntry standard(StandardItemKind kind) {
  return framework::standard_menu_item(kind);
}

Result<MenuEntry> submenu(std::string title, std::vector<MenuEntry> entries) {
  return framework::make_submenu(std::move(title), true, std::move(entries));
}

// A submenu of standard entries around at most one entry of the application's own.
Result<MenuEntry> submenu_with_item(std::string title, Result<MenuEntry> item,
                                    std::vector<MenuEntry> before, std::vector<MenuEntry> after) {
  // The item arrives as a Result so that callers can pass make_menu_item's return value straight
  // in; its error is handed on before any list is touched.
  if (!item) {
    return std::unexpected(std::move(item.error()));
  }
  // The list of leading entries grows into the whole submenu. For File it starts empty, takes
  // Print, then the separator and Close Window, giving three entries in that order.
  before.push_back(std::move(*item));
  before.insert(before.end(), std::make_move_iterator(after.begin()),
                std::make_move_iterator(after.end()));
  return submenu(std::move(title), std::move(before));
}

Result<MenuEntry> application_submenu() {
  return submenu("Scrivan",
                 {framework::standard_menu_item(StandardItemKind::About, "About Scrivan"),
                  standard(StandardItemKind::Separator), standard(StandardItemKind::Services),
                  standard(StandardItemKind::Separator), standard(StandardItemKind::Hide),
                  standard(StandardItemKind::HideOthers), standard(StandardItemKind::ShowAll),
                  standard(StandardItemKind::Separator), standard(StandardItemKind::Quit)});
}

Result<MenuEntry> file_submenu() {
  return submenu_with_item(
      "File", framework::make_menu_item("print", "Print", true, "CmdOrCtrl+P"), {},
      {standard(StandardItemKind::Separator), standard(StandardItemKind::CloseWindow)});
}

Result<MenuEntry> edit_submenu() {
  return submenu("Edit", {standard(StandardItemKind::Undo), standard(StandardItemKind::Redo),
                          standard(StandardItemKind::Separator), standard(StandardItemKind::Cut),
                          standard(StandardItemKind::Copy), standard(StandardItemKind::Paste),
                          standard(StandardItemKind::SelectAll)});
}

Result<MenuEntry> view_submenu() {
  return submenu_with_item("View",
                           framework::make_menu_item("reload", "Reload", true, "CmdOrCtrl+R"), {},
                           {standard(StandardItemKind::Fullscreen)});
}

Result<MenuEntry> window_submenu() {
  return submenu("Window",
                 {standard(StandardItemKind::Minimize), standard(StandardItemKind::Maximize),
                  standard(StandardItemKind::Separator), standard(StandardItemKind::CloseWindow)});
}

Result<MenuEntry> help_submenu() {
  return submenu_with_item(
      "Help", framework::make_menu_item("support", "Scrivan Support", true, std::nullopt), {}, {});
}

// Does nothing when the main window does not exist, and drops a script failure, since a menu
// selection has no caller to report to.
void run_in_main_window(const framework::ApplicationHandle& app, std::string_view script) {
  if (const auto window = framework::find_web_window(app, main_window_label)) {
    (void)framework::evaluate_page_script(*window, script);
  }
}

}  // namespace

Result<framework::AppMenu> build_app_menu() {
  // The array's order is the order of the submenus passed to make_menu.
  constexpr std::array builders{&application_submenu, &file_submenu,   &edit_submenu,
                                &view_submenu,        &window_submenu, &help_submenu};
  std::vector<MenuEntry> submenus;
  for (const auto build : builders) {
    auto built = build();
    if (!built) {
      // The first submenu that fails ends the build, and those already built are discarded with
      // the vector, so no partial menu is returned.
      return std::unexpected(std::move(built.error()));
    }
    submenus.push_back(std::move(*built));
  }
  return framework::make_menu(std::move(submenus));
}

Result<void> setup_menu(const framework::ApplicationHandle& app) {
  auto menu = build_app_menu();
  if (!menu) {
    return std::unexpected(std::move(menu.error()));
  }
  if (auto installed = framework::set_application_menu(app, std::move(*menu)); !installed) {
    return installed;
  }
  framework::set_menu_handler(app, on_menu_selection);
  return {};
}

// An id without a branch here is ignored. Renaming an id in file_submenu, view_submenu or
// help_submenu without changing it here leaves that entry without effect.
void on_menu_selection(const framework::ApplicationHandle& app, std::string_view id) {
  if (id == "print") {
    run_in_main_window(app, "window.print()");
  } else if (id == "reload") {
    run_in_main_window(app, "window.location.reload()");
  } else if (id == "support") {
    const auto& opener = framework::shared_state<framework::OpenerFacility>(app);
    (void)opener.open_url_detached(support_page_url(app));
  }
}

std::string support_page_url(const framework::ApplicationHandle& app) {
  const auto& service = framework::application_context(app).configuration.build_settings;
  // Built from the origin alone, so a path in the configured frontend location does not end up in
  // front of the contact path.
  return service.frontend_location.origin() + "/contact";
}

}  // namespace scrivan::shell

// Pop-up menus over a window and tray icons that pages create and change.
#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {
namespace {

// The entry's activation follows the menu's hiding, so the menu goes only once the loop is idle.
gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// A menu shell emits "deactivate" when it closes, whether an entry was chosen or not. Destroying
// it here would take the entry away before its own activation ran, so the destruction is queued
// with g_idle_add and destroy_menu runs once.
void on_popup_hidden(GtkMenuShell* menu, gpointer) {
  g_idle_add(destroy_menu, menu);
}

Result<std::filesystem::path> page_icon_folder(const TrayState& state,
                                               const std::filesystem::path& runtime_folder) {
  // Without a folder of the page's choosing the picture goes to the shared private folder. A
  // chosen folder is created with its missing parents, and one that exists already is no error.
  if (!state.icon_folder)
    return tray_icon_folder(runtime_folder);
  std::error_code error;
  std::filesystem::create_directories(*state.icon_folder, error);
  if (error)
    return std::unexpected(error.message());
  return *state.icon_folder;
}

// Hosts cache icons by name, so every new picture gets a new name; the name holds no part of
// what the page chose.
Result<void> show_icon(GtkTrayParts& parts, const TrayState& state,
                       const std::filesystem::path& runtime_folder, std::uint64_t serial) {
  AppIndicator* indicator = parts.indicator.get();
  const std::string tooltip = state.tooltip.value_or(std::string());
  // An empty name takes the picture away. The last file stays recorded in parts.icon_file, so the
  // next picture or remove_tray still deletes it.
  if (!state.icon) {
    app_indicator_set_icon_full(indicator, "", tooltip.c_str());
    return {};
  }
  auto folder = page_icon_folder(state, runtime_folder);
  if (!folder)
    return std::unexpected(folder.error());
  // With serial 7 the file is tray-icon-7.png, and its stem, tray-icon-7, is the name given to the
  // indicator below.
  const auto file = *folder / ("tray-icon-" + std::to_string(serial) + ".png");
  // The new file is written before the old one goes, so a failed write leaves the current icon and
  // its file as they were.
  if (auto written = write_png(*state.icon, file); !written)
    return std::unexpected(written.error());
  // The comparison keeps the file just written from being deleted. A failed removal only leaves a
  // stale file behind, so its error is dropped.
  if (parts.icon_file && *parts.icon_file != file) {
    std::error_code ignored;
    std::filesystem::remove(*parts.icon_file, ignored);
  }
  parts.icon_file = file;
  // The folder is set before the name, because the host looks the name up in it.
  app_indicator_set_icon_theme_path(indicator, folder->c_str());
  app_indicator_set_icon_full(indicator, file.stem().c_str(), tooltip.c_str());
  return {};
}

}  // namespace

Result<void> GtkMenuPlatform::popup_menu(std::string_view window_label, const AppMenu& menu,
                                         std::optional<PhysicalPosition> at) {
  auto parts = backend_.find(window_label);
  if (!parts)
    return std::unexpected(parts.error());
  GtkWidget* shell = build_menu_shell(backend_, gtk_menu_new(), menu.entries, *parts, nullptr);
  // Attached to the window, the menu is destroyed along with it if the window goes first.
  gtk_menu_attach_to_widget(GTK_MENU(shell), (*parts)->window, nullptr);
  g_signal_connect(shell, "deactivate", G_CALLBACK(on_popup_hidden), nullptr);
  gtk_widget_show_all(shell);
  GdkWindow* surface = gtk_widget_get_window((*parts)->window);
  // A widget has no GdkWindow until it is realized. The menu never opens in that case, so no
  // "deactivate" would come to clean it up and it is destroyed by hand.
  if (surface == nullptr) {
    gtk_widget_destroy(shell);
    return std::unexpected(std::string("the window is not shown"));
  }
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  // One pixel at the window's corner, used as it is when there is neither a position nor a
  // pointer.
  GdkRectangle point{0, 0, 1, 1};
  if (at) {
    // The page gives physical pixels and GTK counts logical ones: at scale 2, x = 301 becomes 150,
    // the fraction being cut off.
    const int scale = gtk_widget_get_scale_factor((*parts)->window);
    point.x = at->x / scale;
    point.y = at->y / scale;
  } else if (pointer != nullptr) {
    gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
  }
  // A call from the page comes with no input event; the menu's grab needs one naming the
  // pointer, so a press of the pointer over the window stands in.
  const std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(
      gdk_event_new(GDK_BUTTON_PRESS), gdk_event_free);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 3;
  if (pointer != nullptr)
    gdk_event_set_device(trigger.get(), pointer);
  gtk_menu_popup_at_rect(GTK_MENU(shell), surface, &point, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger.get());
  return {};
}

Result<void> GtkMenuPlatform::apply_tray(const TrayState& state) {
  auto& trays = backend_.trays();
  auto found = trays.find(state.id);
  // An unknown id gets a new indicator, stored before it is filled in; a known id has its
  // indicator changed in place.
  if (found == trays.end()) {
    GtkTrayParts parts;
    parts.indicator.reset(
        app_indicator_new(state.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!parts.indicator)
      return std::unexpected(std::string("the status indicator could not be created"));
    found = trays.emplace(state.id, std::move(parts)).first;
  }
  GtkTrayParts& parts = found->second;
  AppIndicator* indicator = parts.indicator.get();
  // The serial goes up on each call that gets here, with or without a picture, so show_icon does
  // not get the same number twice from this object.
  if (auto shown = show_icon(parts, state, backend_.info().runtime_folder, ++icon_serial_); !shown)
    return shown;
  // Indicators have no tooltip of their own; hosts show the title in its place.
  app_indicator_set_title(indicator, state.tooltip.value_or(std::string()).c_str());
  // A missing title becomes an empty label, which clears an earlier one. The second argument of
  // the call is the guide text for the label's width.
  const std::string label = state.title.value_or(std::string());
  app_indicator_set_label(indicator, label.c_str(), label.c_str());
  // A state without a menu leaves the indicator's present menu in place.
  if (state.menu) {
    parts.menu = build_menu_shell(backend_, gtk_menu_new(), state.menu->entries, nullptr, nullptr);
    gtk_widget_show_all(parts.menu);
    app_indicator_set_menu(indicator, GTK_MENU(parts.menu));
  }
  // Set last, so a new icon appears with its picture, label and menu already there.
  app_indicator_set_status(
      indicator, state.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

Result<void> GtkMenuPlatform::remove_tray(std::string_view id) {
  auto& trays = backend_.trays();
  const auto found = trays.find(id);
  if (found == trays.end())
    return std::unexpected("no tray icon with the id " + std::string(id));
  // The icon is hidden first, then its file is deleted, and erasing the entry at the end drops the
  // indicator itself.
  app_indicator_set_status(found->second.indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
  if (found->second.icon_file) {
    std::error_code ignored;
    std::filesystem::remove(*found->second.icon_file, ignored);
  }
  trays.erase(found);
  return {};
}

}  // namespace scrivan::framework::gtk

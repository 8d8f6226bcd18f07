// Tray icons as status indicators (libayatana-appindicator3).
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <system_error>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {

// The indicator takes icons by name from a theme folder, so the pixels go to a private file.
Result<std::filesystem::path> tray_icon_folder(const std::filesystem::path& runtime_folder) {
  // An empty path would turn into the relative folder "tray-icons" under the working directory, so
  // it is refused.
  if (runtime_folder.empty())
    return std::unexpected(std::string("no private folder for the tray icon"));
  const auto folder = runtime_folder / "tray-icons";
  // With an error_code the call reports failure without throwing, and the message goes back in the
  // Result.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(error.message());
  ::chmod(folder.c_str(), 0700);
  return folder;
}

namespace {

// Reads setup.icon without a check, so the caller must have made sure that there is a picture.
Result<std::filesystem::path> write_icon(const TrayIconSetup& setup,
                                         const std::filesystem::path& runtime_folder) {
  auto folder = tray_icon_folder(runtime_folder);
  if (!folder)
    return std::unexpected(folder.error());
  const auto file = *folder / (setup.id + ".png");
  if (auto written = write_png(*setup.icon, file); !written)
    return std::unexpected(written.error());
  return file;
}

}  // namespace

Result<void> GtkBackend::create_tray_icon(const TrayIconSetup& setup) {
  // Checked before anything is written, since the file is named after the id and a second icon
  // would overwrite the first one's picture.
  if (trays_.contains(setup.id))
    return std::unexpected("a tray icon with the id " + setup.id + " exists already");
  std::optional<std::filesystem::path> icon_file;
  if (setup.icon) {
    auto written = write_icon(setup, info_.runtime_folder);
    if (!written)
      return std::unexpected(written.error());
    icon_file = *written;
  }
  // The theme name is the file name without its last extension: id "a.b" gives a.b.png and the
  // name "a.b". Without a picture the name stays empty.
  const std::string icon_name = icon_file ? icon_file->stem().string() : std::string();
  GtkTrayParts parts;
  parts.indicator.reset(app_indicator_new(setup.id.c_str(), icon_name.c_str(),
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!parts.indicator)
    return std::unexpected(std::string("the status indicator could not be created"));
  AppIndicator* indicator = parts.indicator.get();
  if (icon_file) {
    // The folder comes before the name that is looked up in it.
    app_indicator_set_icon_theme_path(indicator, icon_file->parent_path().c_str());
    app_indicator_set_icon_full(indicator, icon_name.c_str(), setup.tooltip.c_str());
  }
  // Indicators have no tooltip of their own; hosts show the title in its place.
  app_indicator_set_title(indicator, setup.tooltip.c_str());
  // A click opens the menu on indicators whichever button it is, so menu_on_left_click holds.
  parts.menu = build_menu_shell(*this, gtk_menu_new(), setup.menu.entries, nullptr, nullptr);
  // GTK 3 widgets start hidden, so the entries have to be shown before the menu is handed over.
  gtk_widget_show_all(parts.menu);
  app_indicator_set_menu(indicator, GTK_MENU(parts.menu));
  // Activated once picture, title and menu are set, so the icon does not appear half built.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Stored only when complete; an early return above drops parts and the indicator with it.
  trays_.emplace(setup.id, std::move(parts));
  return {};
}

Result<void> GtkBackend::set_tray_title(std::string_view id, std::optional<std::string> title) {
  const auto found = trays_.find(id);
  if (found == trays_.end())
    return std::unexpected("no tray icon with the id " + std::string(id));
  // No title means an empty label, which removes the text beside the icon. The same text serves as
  // the guide for the label's width.
  const std::string label = title.value_or(std::string());
  app_indicator_set_label(found->second.indicator.get(), label.c_str(), label.c_str());
  return {};
}

}  // namespace scrivan::framework::gtk

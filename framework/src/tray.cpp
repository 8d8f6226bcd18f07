/*
 * Builds tray icons, finds them by id and sets their titles. The core's record of ids decides
 * whether an icon exists, while the backend does the platform work on the UI thread.
 */
#include "framework/tray.hpp"

#include "app_core.hpp"

namespace scrivan::framework {

Result<TrayIconHandle> build_tray_icon(const ApplicationHandle& app, TrayIconSpec spec) {
  auto& core = app.core();
  if (!core.on_ui_thread())
    return std::unexpected(std::string("tray icons can only be built on the UI thread"));
  if (core.has_tray_icon(spec.id))
    return std::unexpected("a tray icon with the id " + spec.id + " exists already");
  // The id is copied here because it is needed again below; the icon image is moved, as this is
  // its last use.
  TrayIconSetup setup{spec.id, platform_menu(spec.menu), spec.menu_on_left_click, spec.tooltip,
                      std::move(spec.icon)};
  if (auto created = core.backend().create_tray_icon(setup); !created)
    return std::unexpected(created.error());
  // Recorded only after the backend has succeeded, so a failed creation leaves the id free for
  // another try.
  core.add_tray_icon(spec.id);
  if (spec.on_menu_selection)
    core.add_menu_handler(std::move(spec.on_menu_selection));
  return TrayIconHandle(TrayIcon(app, std::move(spec.id)));
}

std::optional<TrayIcon> find_tray_icon(const ApplicationHandle& app, std::string_view id) {
  if (!app.core().has_tray_icon(id))
    return std::nullopt;
  return TrayIcon(app, std::string(id));
}

Result<void> set_tray_icon_title(const TrayIcon& icon, std::optional<std::string> title) {
  return set_tray_icon_title_from(icon, [title = std::move(title)] { return title; });
}

Result<void> set_tray_icon_title_from(const TrayIcon& icon,
                                      std::function<std::optional<std::string>()> compute_title) {
  auto& core = icon.application().core();
  // The title is computed inside the task, so compute_title runs on the UI thread.
  auto apply = [app = icon.application(), id = icon.id(), compute = std::move(compute_title)] {
    auto title = compute();
    // An empty title is passed on as no title.
    if (title && title->empty())
      title.reset();
    return app.core().backend().set_tray_title(id, title);
  };
  // Waiting here would block the very thread that has to run the task.
  if (core.on_ui_thread())
    return apply();
  return detail::wait_on_ui<void>(core.ui_queue(), std::move(apply));
}

}  // namespace scrivan::framework

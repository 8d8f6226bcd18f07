/*
 * Creates the tray icon with its menu, reacts to menu choices, and keeps the icon's title in step
 * with a badge count and a marker. Both values live in the shared `TrayTitle` state: setters
 * change that state first and then call `apply_tray_title`, which computes the text from whatever
 * is stored when the title is set. The marker is guarded by a mutex and the count is read and
 * written with atomic-style load and store calls. The icon is looked up by id for each update, so
 * no handle is kept here.
 */
#include "shell/tray.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "framework/menu.hpp"
#include "framework/tray.hpp"
#include "shell/focus_main_window.hpp"

namespace scrivan::shell {
namespace {

struct TrayMenuItem {
  std::string_view id;  // empty: a separator
  std::string_view text;
};

constexpr std::array<TrayMenuItem, 5> tray_menu_items{{
    {"tray_open", "Open Scrivan"},
    {"tray_record", "Start Recording"},
    {"tray_letters", "Review Letters"},
    {"", ""},
    {"tray_quit", "Quit Scrivan"},
}};

// Converts one table row; an empty id makes a separator and its text is ignored.
framework::Result<framework::MenuEntry> make_tray_entry(const TrayMenuItem& item) {
  if (item.id.empty()) {
    return framework::standard_menu_item(framework::StandardItemKind::Separator);
  }
  return framework::make_menu_item(std::string(item.id), std::string(item.text), true,
                                   std::nullopt);
}

framework::Result<framework::AppMenu> build_tray_menu() {
  std::vector<framework::MenuEntry> entries;
  for (const auto& item : tray_menu_items) {
    auto entry = make_tray_entry(item);
    if (!entry) {
      // One entry that cannot be made fails the whole menu, so a partly filled menu is not built.
      return std::unexpected(std::move(entry.error()));
    }
    entries.push_back(std::move(*entry));
  }
  return framework::make_menu(std::move(entries));
}

// The event goes out only when there is a window to show the page in.
void focus_then_emit(const framework::ApplicationHandle& app, std::string_view event) {
  if (focus_main_window(app)) {
    (void)framework::emit_page_event(app, event, std::nullopt);
  }
}

// Returns a copy so that the lock is released before the title text is put together.
TrayMarker copy_marker(TrayTitle& title) {
  std::lock_guard lock(title.marker_mutex);
  return title.marker;
}

}  // namespace

framework::Result<void> setup_tray(const framework::ApplicationHandle& app) {
  auto menu = build_tray_menu();
  if (!menu) {
    return std::unexpected(std::move(menu.error()));
  }
  framework::TrayIconSpec spec{
      .id = std::string(tray_icon_id),
      .menu = std::move(*menu),
      .menu_on_left_click = true,
      .tooltip = "Scrivan",
      .icon = framework::context_window_icon(app),
      .on_menu_selection = on_tray_menu_selection,
  };
  // The framework keeps the icon once the handle is released; it is found again by its id.
  auto handle = framework::build_tray_icon(app, std::move(spec));
  if (!handle) {
    return std::unexpected(std::move(handle.error()));
  }
  return {};
}

// The ids must match those in `tray_menu_items` exactly; an id not listed here does nothing.
void on_tray_menu_selection(const framework::ApplicationHandle& app, std::string_view id) {
  if (id == "tray_open") {
    focus_main_window(app);
  } else if (id == "tray_record") {
    focus_then_emit(app, "quick-record-requested");
  } else if (id == "tray_letters") {
    focus_then_emit(app, "navigate-letters");
  } else if (id == "tray_quit") {
    framework::exit_application(app, 0);
  }
}

framework::Result<void> apply_tray_title(const framework::ApplicationHandle& app) {
  auto title = framework::try_shared_state<TrayTitle>(app);
  // Missing state or a missing icon counts as success, since there is no title to bring up to
  // date. Callers that need the icon must check for it themselves, as `set_tray_badge_count` does.
  if (!title) {
    return {};
  }
  const auto icon = framework::find_tray_icon(app, tray_icon_id);
  if (!icon) {
    return {};
  }
  // The count and marker are read on the UI thread when the title is set, so recomputations
  // from different threads cannot leave an older state showing. No lock is held while waiting.
  return framework::set_tray_icon_title_from(*icon, [title = std::move(title)] {
    const std::uint32_t count = title->badge_count.load();
    const TrayMarker marker = copy_marker(*title);
    return tray_title_text(count, marker);
  });
}

void set_tray_dictation_marker(const framework::ApplicationHandle& app, TrayMarker marker) {
  if (const auto title = framework::try_shared_state<TrayTitle>(app)) {
    // The lock ends with this block, before the title is applied. The title callback takes the
    // same mutex on the UI thread, so holding it across that call could leave both sides waiting.
    std::lock_guard lock(title->marker_mutex);
    title->marker = marker;
  }
  (void)apply_tray_title(app);
}

void clear_tray_permission_marker(const framework::ApplicationHandle& app) {
  const auto title = framework::try_shared_state<TrayTitle>(app);
  if (!title) {
    return;
  }
  {
    // The comparison and the reset share one lock, so a different marker set by another thread in
    // between cannot be wiped out. If another marker is showing, the title is left as it is.
    std::lock_guard lock(title->marker_mutex);
    if (title->marker != permission_required_marker) {
      return;
    }
    title->marker.reset();
  }
  (void)apply_tray_title(app);
}

framework::Result<void> set_tray_badge_count(const framework::ApplicationHandle& app,
                                             std::uint32_t count) {
  // Checked before the store, so a call that fails for lack of an icon leaves the old count in
  // place.
  if (!framework::find_tray_icon(app, tray_icon_id)) {
    return std::unexpected(std::string("tray icon not available"));
  }
  if (const auto title = framework::try_shared_state<TrayTitle>(app)) {
    title->badge_count.store(count);
  }
  return apply_tray_title(app);
}

}  // namespace scrivan::shell

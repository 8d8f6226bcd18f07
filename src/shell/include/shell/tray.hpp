// The tray icon with its menu, and the title beside it (the page's count and the dictation
// marker, see tray_title.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"
#include "shell/tray_title.hpp"

namespace scrivan::shell {

inline constexpr std::string_view tray_icon_id = "scrivan-tray";

// UI thread, once. Builds the menu and the icon; the first failing step's error is returned.
framework::Result<void> setup_tray(const framework::ApplicationHandle& app);

// Receives every menu selection of the application and acts on the tray's own ids only.
void on_tray_menu_selection(const framework::ApplicationHandle& app, std::string_view id);

// Recomputes the title from the shared TrayTitle and sets it on the icon. Success when there is
// no TrayTitle or no icon; otherwise the window system's error text, if any. Any thread.
framework::Result<void> apply_tray_title(const framework::ApplicationHandle& app);

// Replaces the dictation marker (none removes it) and recomputes the title, whose result is
// not reported. Any thread.
void set_tray_dictation_marker(const framework::ApplicationHandle& app, TrayMarker marker);

// Removes the marker only when it is the permission sign; any other marker stays untouched and
// the title is not recomputed. Any thread.
void clear_tray_permission_marker(const framework::ApplicationHandle& app);

// The page's count (0 removes it). Fails with "tray icon not available", without storing the
// count, when the tray could not be built.
framework::Result<void> set_tray_badge_count(const framework::ApplicationHandle& app,
                                             std::uint32_t count);

}  // namespace scrivan::shell

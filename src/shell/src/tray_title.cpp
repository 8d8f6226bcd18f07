/*
 * Joins the badge count and the marker into the tray title: 3 with marker "x" gives "3 x", and
 * neither gives no title.
 */
#include "shell/tray_title.hpp"

namespace scrivan::shell {

std::optional<std::string> tray_title_text(std::uint32_t badge_count, TrayMarker marker) {
  if (badge_count > 0 && marker) {
    return std::to_string(badge_count) + " " + std::string(*marker);
  }
  if (badge_count > 0) {
    return std::to_string(badge_count);
  }
  if (marker) {
    return std::string(*marker);
  }
  return std::nullopt;
}

}  // namespace scrivan::shell

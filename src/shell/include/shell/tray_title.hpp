// The text shown beside the tray icon: the page's count and the dictation marker.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace scrivan::shell {

// The dictation signs; each is a static text, so the marker never owns memory.
inline constexpr std::string_view listening_marker = "\u25CF";            // ●
inline constexpr std::string_view transcribing_marker = "\u25CC";         // ◌
inline constexpr std::string_view permission_required_marker = "\u26A0";  // ⚠

using TrayMarker = std::optional<std::string_view>;

// Shared application state. The mutex guards `marker` only and is never held across a call into
// the window system; `badge_count` (0 = no count) is independent of it.
struct TrayTitle {
  std::mutex marker_mutex;
  TrayMarker marker;
  std::atomic<std::uint32_t> badge_count{0};
};

// The title for a count and a marker; nothing means the title is cleared.
std::optional<std::string> tray_title_text(std::uint32_t badge_count, TrayMarker marker);

}  // namespace scrivan::shell

// The start-up watcher behind the offline page: while no trusted page has finished loading, it
// probes the service, shows the offline page when the service is down and navigates back to the
// service root when it answers again.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace scrivan::shell {

enum class WatcherDestination { OfflinePage, ServiceRoot };

// Everything the watcher touches, so that its rhythm can be driven by a test clock.
struct OfflineWatcherEnvironment {
  std::function<bool()> service_is_up;  // one health probe; blocks for at most its timeout
  // Asks the main window to load a page; fails only when the request cannot reach it.
  std::function<std::expected<void, std::string>(WatcherDestination)> navigate;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<bool()> trusted_page_loaded;
  std::function<void(std::string_view)> write_line;  // a diagnostic line, newline included
};

inline constexpr std::chrono::seconds watcher_start_delay{5};
inline constexpr std::chrono::seconds online_probe_interval{3};
inline constexpr std::chrono::seconds offline_probe_interval{10};
inline constexpr std::chrono::seconds after_recovery_delay{8};
inline constexpr unsigned max_recovery_attempts = 5;
inline constexpr unsigned max_navigation_failures = 3;

// Runs until a trusted page has loaded or the third navigation failure since the last
// successful navigation; the caller runs it on its own thread.
void run_offline_watcher(const OfflineWatcherEnvironment& environment);

}  // namespace scrivan::shell

// The one letter waiting for the main window's next focus gain.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace scrivan::shell {

struct PendingLetterEntry {
  std::string letter_id;  // exactly as the page sent it
  std::chrono::steady_clock::time_point recorded_at;
};

// Shared application state: at most one letter; recording another replaces it. The mutex is held
// only while the slot is read, replaced or emptied.
struct PendingLetter {
  std::mutex mutex;
  std::optional<PendingLetterEntry> slot;
};

}  // namespace scrivan::shell

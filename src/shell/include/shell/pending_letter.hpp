// The one letter waiting for the main window's next focus gain.
#pragma once

#include <chrono>
#include <exception>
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
  // Set for good when a holder of the mutex left by an exception: the slot may be half-written,
  // so its users skip their work from then on. Guarded by the mutex.
  bool poisoned = false;
};

// How long a recorded letter may still lead the page to it.
inline constexpr std::chrono::seconds pending_letter_lifetime{60};

// Runs work(slot) under the mutex and returns true, or returns false without running it when
// the state is poisoned. An exception from work poisons the state and propagates.
template <class Work>
bool with_pending_letter(PendingLetter& pending, Work&& work) {
  std::lock_guard lock(pending.mutex);
  if (pending.poisoned) {
    return false;
  }
  struct PoisonOnUnwind {
    PendingLetter& pending;
    int exceptions_before = std::uncaught_exceptions();
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_before) {
        pending.poisoned = true;
      }
    }
  } guard{pending};
  work(pending.slot);
  return true;
}

// Replaces whatever is pending. False when the state is poisoned and nothing was recorded.
bool record_pending_letter(PendingLetter& pending, std::string letter_id,
                           std::chrono::steady_clock::time_point now);

// Empties the slot and returns what it held; nothing when it was empty or the state is
// poisoned.
std::optional<PendingLetterEntry> take_pending_letter(PendingLetter& pending);

// Whether the letter is at most pending_letter_lifetime old at `now` (a clock reading before
// the recording counts as age zero).
bool pending_letter_current(const PendingLetterEntry& letter,
                            std::chrono::steady_clock::time_point now);

}  // namespace scrivan::shell

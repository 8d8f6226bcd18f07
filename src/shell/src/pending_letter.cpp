/*
 * Keeps at most one letter waiting: recording replaces an earlier entry, and taking empties the
 * slot, so an entry is handed out once.
 */
#include "shell/pending_letter.hpp"

#include <utility>

namespace scrivan::shell {

bool record_pending_letter(PendingLetter& pending, std::string letter_id,
                           std::chrono::steady_clock::time_point now) {
  return with_pending_letter(pending, [&](std::optional<PendingLetterEntry>& slot) {
    slot = PendingLetterEntry{std::move(letter_id), now};
  });
}

std::optional<PendingLetterEntry> take_pending_letter(PendingLetter& pending) {
  std::optional<PendingLetterEntry> taken;
  // Swapping with an empty optional reads and clears the slot in one access; an empty slot gives
  // an empty result.
  with_pending_letter(pending, [&](std::optional<PendingLetterEntry>& slot) { taken.swap(slot); });
  return taken;
}

bool pending_letter_current(const PendingLetterEntry& letter,
                            std::chrono::steady_clock::time_point now) {
  // A `now` earlier than the recording counts as age zero, and an age exactly equal to the
  // lifetime is still current.
  const auto age = now < letter.recorded_at ? std::chrono::steady_clock::duration::zero()
                                            : now - letter.recorded_at;
  return age <= pending_letter_lifetime;
}

}  // namespace scrivan::shell

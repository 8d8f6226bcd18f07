/*
 * Registers key chords with the application's backend and routes a fired chord id back to the full
 * chord for the handler. Registration and firing share one list under a mutex, searched by the
 * packed id.
 */
#include "framework/facilities/hot_key.hpp"

#include <algorithm>

#include "app_core.hpp"

namespace scrivan::framework {

KeyChord make_key_chord(std::initializer_list<KeyModifier> modifiers, KeyCode key) {
  KeyChord chord;
  for (const auto modifier : modifiers)
    chord.modifiers |= static_cast<std::uint8_t>(modifier);
  chord.key = key;
  // The modifier bits sit above the low eight bits: modifiers 5 and key 65 give 5 * 256 + 65 =
  // 1345.
  chord.id = (static_cast<std::uint32_t>(chord.modifiers) << 8) | static_cast<std::uint32_t>(key);
  return chord;
}

void HotKeyFacility::chord_fired(const ApplicationHandle& app, std::uint32_t chord_id,
                                 KeyChordState state) const {
  std::optional<KeyChord> chord;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(registered_, chord_id, &KeyChord::id);
    if (found != registered_.end())
      chord = *found;
  }
  // Runs on a copy after the lock is released, so a handler may itself register a chord.
  if (chord && handler_)
    handler_(app, *chord, state);
}

Result<void> register_key_chord(const ApplicationHandle& app, const KeyChord& chord) {
  auto& facility = shared_state<HotKeyFacility>(app);
  {
    std::lock_guard lock(facility.mutex_);
    if (std::ranges::find(facility.registered_, chord.id, &KeyChord::id) !=
        facility.registered_.end())
      return std::unexpected(std::string("the key chord is already registered"));
  }
  if (auto grabbed = app.core().backend().register_key_chord(chord); !grabbed)
    return grabbed;
  std::lock_guard lock(facility.mutex_);
  facility.registered_.push_back(chord);
  return {};
}

}  // namespace scrivan::framework

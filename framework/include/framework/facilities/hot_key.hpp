// System-wide hot keys: key chords that fire while any application is active. Added to the
// running application with add_facility(app, ...); it has no page commands.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

enum class KeyModifier : std::uint8_t {
  Shift = 1 << 0,
  Control = 1 << 1,
  Alt = 1 << 2,
  Super = 1 << 3,
};

// Physical letter keys, named by their place on a US keyboard whatever the layout.
enum class KeyCode : std::uint8_t {
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
};

// Exactly these modifiers and this key. Equal chords have equal ids.
struct KeyChord {
  std::uint8_t modifiers = 0;  // KeyModifier bits
  KeyCode key = KeyCode::KeyA;
  std::uint32_t id = 0;

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

KeyChord make_key_chord(std::initializer_list<KeyModifier> modifiers, KeyCode key);

enum class KeyChordState { Pressed, Released };

class HotKeyFacility : public Facility {
 public:
  // UI thread, for every press or release of a registered chord.
  using Handler = std::function<void(const ApplicationHandle&, const KeyChord&, KeyChordState)>;

  explicit HotKeyFacility(Handler handler) : handler_(std::move(handler)) {}

  // The framework's delivery of a chord that fired; unknown ids are ignored. UI thread.
  void chord_fired(const ApplicationHandle& app, std::uint32_t chord_id, KeyChordState state) const;

 private:
  friend Result<void> register_key_chord(const ApplicationHandle& app, const KeyChord& chord);

  Handler handler_;
  mutable std::mutex mutex_;  // guards registered_
  std::vector<KeyChord> registered_;
};

// Grabs the chord system-wide for the running HotKeyFacility (which must have been added).
// Fails with the window system's text when the chord cannot be had, for instance when another
// application holds it. UI thread.
Result<void> register_key_chord(const ApplicationHandle& app, const KeyChord& chord);

}  // namespace scrivan::framework

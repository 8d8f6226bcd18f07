/*
 * Sets up two hot keys, Control+Shift+B and Control+Shift+D, and acts on their presses.
 * setup_global_shortcut() installs a facility with the handler and then registers both chords; the
 * handler passes chord events to on_key_chord(), which focuses the main window and notifies the
 * page, or runs the caller's callback.
 */
#include "shell/global_shortcut.hpp"

#include <memory>
#include <utility>

#include "shell/focus_main_window.hpp"

namespace scrivan::shell {

using framework::KeyChord;
using framework::KeyChordState;
using framework::KeyCode;
using framework::KeyModifier;

KeyChord quick_record_chord() {
  return framework::make_key_chord({KeyModifier::Control, KeyModifier::Shift}, KeyCode::KeyB);
}

KeyChord dictation_chord() {
  return framework::make_key_chord({KeyModifier::Control, KeyModifier::Shift}, KeyCode::KeyD);
}

framework::Result<void> setup_global_shortcut(const framework::ApplicationHandle& app,
                                              DictationHotKey on_dictation) {
  const GlobalChords chords{quick_record_chord(), dictation_chord()};
  // The handler runs after setup has returned, so it holds its own copies of the chords and the
  // callback.
  auto facility = std::make_unique<framework::HotKeyFacility>(
      [chords, on_dictation = std::move(on_dictation)](
          const framework::ApplicationHandle& handler_app, const KeyChord& chord,
          KeyChordState state) { on_key_chord(handler_app, chords, on_dictation, chord, state); });
  if (auto added = framework::add_facility(app, std::move(facility)); !added) {
    return added;
  }
  if (auto registered = framework::register_key_chord(app, chords.quick_record); !registered) {
    return registered;
  }
  return framework::register_key_chord(app, chords.dictation);
}

void on_key_chord(const framework::ApplicationHandle& app, const GlobalChords& chords,
                  const DictationHotKey& on_dictation, const KeyChord& chord, KeyChordState state) {
  // Releases are ignored, so pressing and letting go acts once.
  if (state != KeyChordState::Pressed) {
    return;
  }
  if (chord == chords.quick_record) {
    // Without a main window no event is sent.
    if (focus_main_window(app)) {
      (void)framework::emit_page_event(app, "quick-record-requested", std::nullopt);
    }
  } else if (chord == chords.dictation && on_dictation) {
    on_dictation(app);
  }
}

}  // namespace scrivan::shell

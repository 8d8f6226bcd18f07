#include "shell/global_shortcut.hpp"

#include <memory>

#include "shell/focus_main_window.hpp"

namespace scrivan::shell {

using framework::KeyChord;
using framework::KeyChordState;
using framework::KeyCode;
using framework::KeyModifier;

KeyChord quick_record_chord() {
  return framework::make_key_chord({KeyModifier::Control, KeyModifier::Shift}, KeyCode::KeyB);
}

framework::Result<void> setup_global_shortcut(const framework::ApplicationHandle& app) {
  const auto quick_record = quick_record_chord();
  auto facility = std::make_unique<framework::HotKeyFacility>(
      [quick_record](const framework::ApplicationHandle& handler_app, const KeyChord& chord,
                     KeyChordState state) {
        on_key_chord(handler_app, quick_record, chord, state);
      });
  if (auto added = framework::add_facility(app, std::move(facility)); !added) {
    return added;
  }
  // The dictation chord, Ctrl+Shift+D, is registered after this one when global dictation is
  // built; a failure here leaves both unregistered.
  return framework::register_key_chord(app, quick_record);
}

void on_key_chord(const framework::ApplicationHandle& app, const KeyChord& quick_record,
                  const KeyChord& chord, KeyChordState state) {
  if (state != KeyChordState::Pressed || chord != quick_record) {
    return;
  }
  if (focus_main_window(app)) {
    (void)framework::emit_page_event(app, "quick-record-requested", std::nullopt);
  }
}

}  // namespace scrivan::shell

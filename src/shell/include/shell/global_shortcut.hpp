// System-wide hot keys: Ctrl+Shift+B asks the page for a quick recording (Ctrl stands for the
// Command key of the chords on Linux).
#pragma once

#include "framework/application.hpp"
#include "framework/facilities/hot_key.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

framework::KeyChord quick_record_chord();

// Adds the hot-key facility to the running application and registers the chords; the first
// error met is returned. UI thread, once.
framework::Result<void> setup_global_shortcut(const framework::ApplicationHandle& app);

// The hot-key handler. Presses of the quick-record chord bring the main window forward and,
// if it exists, send "quick-record-requested"; releases and other chords do nothing. UI thread.
void on_key_chord(const framework::ApplicationHandle& app, const framework::KeyChord& quick_record,
                  const framework::KeyChord& chord, framework::KeyChordState state);

}  // namespace scrivan::shell

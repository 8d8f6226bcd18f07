// System-wide hot keys: Ctrl+Shift+B asks the page for a quick recording, Ctrl+Shift+D starts or
// stops global dictation (Ctrl stands for the Command key of the chords on Linux).
#pragma once

#include <functional>

#include "framework/application.hpp"
#include "framework/facilities/hot_key.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

framework::KeyChord quick_record_chord();
framework::KeyChord dictation_chord();

// What a press of the dictation chord does; the application's assembly supplies it.
using DictationHotKey = std::function<void(const framework::ApplicationHandle&)>;

// The handler's own copies of the two chords.
struct GlobalChords {
  framework::KeyChord quick_record;
  framework::KeyChord dictation;
};

// Adds the hot-key facility to the running application and registers the quick-record chord,
// then the dictation chord; the first error met is returned (a failed quick-record chord leaves
// both unregistered). UI thread, once.
framework::Result<void> setup_global_shortcut(const framework::ApplicationHandle& app,
                                              DictationHotKey on_dictation);

// The hot-key handler. A press of the quick-record chord brings the main window forward and, if
// it exists, sends "quick-record-requested"; a press of the dictation chord runs on_dictation and
// leaves the window alone; releases and other chords do nothing. UI thread.
void on_key_chord(const framework::ApplicationHandle& app, const GlobalChords& chords,
                  const DictationHotKey& on_dictation, const framework::KeyChord& chord,
                  framework::KeyChordState state);

}  // namespace scrivan::shell

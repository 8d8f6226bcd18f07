// The dictation hot key's action and the page commands of global dictation.
#pragma once

#include <memory>
#include <string_view>

#include "framework/application.hpp"
#include "global_dictation/dictation.hpp"

namespace scrivan::global_dictation {

// The dictation hot key, on every press. UI thread. Disabled: nothing. Recording: stops the
// session ("transcribing"). Otherwise, not trusted: the permission payload and "⚠"; trusted: a
// new session starts ("listening") on its own capture thread.
void toggle(const framework::ApplicationHandle& app, std::shared_ptr<Dictation> dictation);

// Starts a new session: id, stop flag, flags, "listening", then the capture thread (2 MiB stack,
// never joined). No thread: the process stops with "failed to spawn thread".
void spawn_capture(const framework::ApplicationHandle& app, std::shared_ptr<Dictation> dictation);

// "global_dictation_set_enabled": the value now stored; disabling removes a "⚠" sign.
bool global_dictation_set_enabled(const framework::ApplicationHandle& app, Dictation& dictation,
                                  bool enabled);
// "global_dictation_accessibility": "trusted" (removing a "⚠" sign) or "untrusted".
std::string_view global_dictation_accessibility(const framework::ApplicationHandle& app);
// "global_dictation_request_accessibility": "trusted" or "untrusted", asked with the prompt
// option; the tray is never touched.
std::string_view global_dictation_request_accessibility(const framework::ApplicationHandle& app);
// "global_dictation_open_accessibility_settings": this platform has no settings pane for the
// permission, so nothing is run and the answer is false.
bool global_dictation_open_accessibility_settings();

}  // namespace scrivan::global_dictation

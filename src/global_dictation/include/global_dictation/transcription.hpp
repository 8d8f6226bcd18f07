// Transcription of one session's audio with whisper.cpp, and typing of the cleaned text.
#pragma once

#include "dictation_audio/audio.hpp"
#include "framework/application.hpp"
#include "framework/result.hpp"
#include "global_dictation/dictation.hpp"

struct whisper_full_params;
struct whisper_context_params;

namespace scrivan::global_dictation {

// Loads the model once per process, transcribes (one thread, greedy, best of 1, English),
// cleans the segments and types the text into the focused application. Holds the model
// context's lock for the whole call, typing included. Capture thread.
framework::Result<void> transcribe_and_inject(const framework::ApplicationHandle& app,
                                              Dictation& dictation,
                                              const dictation_audio::Audio16kMono& audio);

// The parameters every transcription uses (also those of the comparison with whisper.cpp's
// own program).
whisper_context_params dictation_context_params();
whisper_full_params dictation_full_params();

}  // namespace scrivan::global_dictation

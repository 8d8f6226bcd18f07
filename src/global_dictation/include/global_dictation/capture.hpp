// One capture session, on its own thread: record the default microphone until stopped,
// superseded or full, then convert, transcribe and type, and report the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/application.hpp"
#include "global_dictation/dictation.hpp"

namespace scrivan::global_dictation {

// How often the recording looks at its stop flag, its session and its buffer.
inline constexpr auto capture_poll_period = std::chrono::milliseconds(10);

// The capture thread's body.
void run_capture_session(framework::ApplicationHandle app, std::shared_ptr<Dictation> dictation,
                         std::shared_ptr<std::atomic<bool>> stop_flag, std::uint64_t session);

}  // namespace scrivan::global_dictation

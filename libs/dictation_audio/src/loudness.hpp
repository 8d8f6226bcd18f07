#pragma once

#include <span>

namespace scrivan::dictation_audio {

// The largest RMS over overlapping windows of RMS_WINDOW_SAMPLES (hop a quarter window; the last
// window may be shorter); 0 for no samples. Not-a-number windows are ignored.
float loudest_window_rms(std::span<const float> samples);

}  // namespace scrivan::dictation_audio

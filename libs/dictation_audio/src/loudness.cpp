/*
 * Judges loudness by the strongest short window rather than the overall average, so brief speech
 * in a long quiet recording still counts.
 */
#include "loudness.hpp"

#include <algorithm>
#include <cmath>

#include "dictation_audio/audio.hpp"

namespace scrivan::dictation_audio {
namespace {

float window_rms(std::span<const float> window) {
  float sum = 0.0F;
  for (const float sample : window) {
    sum += sample * sample;
  }
  return std::sqrt(sum / static_cast<float>(window.size()));
}

}  // namespace

float loudest_window_rms(std::span<const float> samples) {
  const std::size_t count = samples.size();
  const std::size_t window = std::min(count, RMS_WINDOW_SAMPLES);
  const std::size_t hop = std::max<std::size_t>(window / 4, 1);
  float loudest = 0.0F;
  // For 1000 samples the window is 480 and the hop 120; the last window starts at 600 and holds
  // 400 samples.
  for (std::size_t start = 0; start < count; start += hop) {
    const std::size_t length = std::min(window, count - start);
    const float rms = window_rms(samples.subspan(start, length));
    // A not-a-number RMS fails this comparison, so a recording made only of such windows counts as
    // silent.
    if (rms > loudest) {
      loudest = rms;
    }
    if (start + window >= count) {
      break;
    }
  }
  return loudest;
}

bool Audio16kMono::is_silence() const {
  return samples.empty() || loudest_window_rms(samples) < SILENCE_RMS_THRESHOLD;
}

bool Audio16kMono::is_quiet() const {
  return samples.empty() || loudest_window_rms(samples) < QUIET_RMS_THRESHOLD;
}

}  // namespace scrivan::dictation_audio

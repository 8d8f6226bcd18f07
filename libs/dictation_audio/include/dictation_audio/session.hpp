#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace scrivan::dictation_audio {

// Longest recording one dictation session keeps.
inline constexpr std::uint64_t MAX_CAPTURE_SECONDS = 300;

// Most samples (not frames) a session keeps for this stream format; a channel count of 0 counts
// as 1.
std::size_t capture_sample_budget(std::uint32_t sample_rate, std::uint16_t channels);

// Interleaved samples of one session, capped at `budget`. Not synchronised: the owner guards it
// with a mutex shared by the audio callback and the capture thread.
struct CaptureBuffer {
  std::vector<float> samples;
  std::size_t budget = 0;
  bool full = false;

  // Appends as much of the block as the budget allows and drops the rest. Returns true when the
  // buffer is full afterwards (or was already).
  bool extend_within_budget(std::span<const float> block);
};

// One sample of each 16-bit microphone format as a float in [-1, 1).
float sample_from_i16(std::int16_t sample);
float sample_from_u16(std::uint16_t sample);

// A whole delivered block of 16-bit samples as floats, sample by sample.
std::vector<float> samples_from_i16(std::span<const std::int16_t> block);
std::vector<float> samples_from_u16(std::span<const std::uint16_t> block);

}  // namespace scrivan::dictation_audio

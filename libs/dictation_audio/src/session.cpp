/*
 * Limits how much a recording session stores and converts 16-bit samples to floats. The budget
 * computed here is meant for CaptureBuffer, which fills up to it and then stays full.
 */
#include "dictation_audio/session.hpp"

#include <algorithm>

namespace scrivan::dictation_audio {
namespace {

constexpr float SAMPLE_SCALE = 1.0F / 32768.0F;

}  // namespace

std::size_t capture_sample_budget(std::uint32_t sample_rate, std::uint16_t channels) {
  // Widened to 64 bits before multiplying; 48 kHz stereo gives 48000 * 2 * 300 = 28,800,000
  // samples.
  const std::uint64_t counted_channels = std::max<std::uint16_t>(channels, 1);
  return static_cast<std::size_t>(std::uint64_t{sample_rate} * counted_channels *
                                  MAX_CAPTURE_SECONDS);
}

bool CaptureBuffer::extend_within_budget(std::span<const float> block) {
  if (full) {
    return true;
  }
  const std::size_t remaining = budget > samples.size() ? budget - samples.size() : 0;
  // Strictly less, so a block that fits exactly also marks the buffer full: with budget 10 and 8
  // held, a block of 2 does.
  if (block.size() < remaining) {
    samples.insert(samples.end(), block.begin(), block.end());
    return false;
  }
  samples.insert(samples.end(), block.begin(), block.begin() + remaining);
  full = true;
  return true;
}

float sample_from_i16(std::int16_t sample) {
  return static_cast<float>(sample) * SAMPLE_SCALE;
}

float sample_from_u16(std::uint16_t sample) {
  // Unsigned samples are centred on 32768: 0 becomes -1, 32768 becomes 0.
  return (static_cast<float>(sample) - 32768.0F) * SAMPLE_SCALE;
}

std::vector<float> samples_from_i16(std::span<const std::int16_t> block) {
  std::vector<float> converted(block.size());
  std::ranges::transform(block, converted.begin(), sample_from_i16);
  return converted;
}

std::vector<float> samples_from_u16(std::span<const std::uint16_t> block) {
  std::vector<float> converted(block.size());
  std::ranges::transform(block, converted.begin(), sample_from_u16);
  return converted;
}

}  // namespace scrivan::dictation_audio

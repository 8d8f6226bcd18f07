// Per-phase kernels must give what interpolating between the table's rows gives, up to float
// rounding, and only rational ratios with few phases get them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "dictation_audio/audio.hpp"
#include "sinc_resampler.hpp"

namespace scrivan::dictation_audio {
namespace {

// Tones up to near the input's Nyquist frequency under noise: every tap of the kernel matters.
std::vector<float> test_signal(std::uint32_t rate, std::size_t frames) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.2F, 0.2F);
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tones = 0.4 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                         0.3 * std::sin(2.0 * std::numbers::pi * 0.45 * rate * t);
    samples[i] = static_cast<float>(tones) + noise(random);
  }
  return samples;
}

std::vector<float> run(SincResampler& resampler, std::span<const float> input) {
  std::vector<float> output;
  for (std::size_t first = 0; first < input.size(); first += RESAMPLER_CHUNK_FRAMES) {
    const std::size_t count = std::min(RESAMPLER_CHUNK_FRAMES, input.size() - first);
    EXPECT_TRUE(resampler.resample_chunk(input.subspan(first, count), output).has_value());
  }
  resampler.flush(output);
  return output;
}

struct PhaseCase {
  std::uint32_t rate;
  std::size_t phases;  // output phases of 16 kHz from this rate
};

TEST(SincResamplerPhases, KernelsGiveTheInterpolatedTableOutput) {
  const PhaseCase cases[] = {
      {8'000, 2},   {11'025, 640}, {22'050, 320}, {24'000, 2}, {32'000, 1},
      {44'100, 160}, {48'000, 1},  {96'000, 1},   {4'000, 4},  {384'000, 1},
  };
  for (const PhaseCase& c : cases) {
    const double ratio = static_cast<double>(TARGET_SAMPLE_RATE) / c.rate;
    auto by_phase = SincResampler::create(ratio);
    auto interpolating = SincResampler::create_interpolating(ratio);
    ASSERT_TRUE(by_phase && interpolating) << c.rate;
    EXPECT_EQ(by_phase->phase_kernel_count(), c.phases) << c.rate;
    EXPECT_EQ(interpolating->phase_kernel_count(), 0u) << c.rate;
    const std::vector<float> input = test_signal(c.rate, c.rate * 2 + 517);
    const std::vector<float> expected = run(*interpolating, input);
    const std::vector<float> actual = run(*by_phase, input);
    // Both emit the same outputs; one may complete the very last one a chunk later.
    ASSERT_LE(std::max(expected.size(), actual.size()) - std::min(expected.size(), actual.size()),
              1u)
        << c.rate;
    float largest = 0.0F;
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
      largest = std::max(largest, std::abs(expected[i] - actual[i]));
    EXPECT_LT(largest, 1e-6F) << c.rate;
  }
}

TEST(SincResamplerPhases, RatiosWithManyPhasesInterpolate) {
  for (const std::uint32_t rate : {44'099U, 47'999U, 8'001U}) {
    auto resampler = SincResampler::create(static_cast<double>(TARGET_SAMPLE_RATE) / rate);
    ASSERT_TRUE(resampler) << rate;
    EXPECT_EQ(resampler->phase_kernel_count(), 0u) << rate;
  }
  auto irrational = SincResampler::create(1.0 / std::numbers::sqrt2);
  ASSERT_TRUE(irrational);
  EXPECT_EQ(irrational->phase_kernel_count(), 0u);
}

}  // namespace
}  // namespace scrivan::dictation_audio

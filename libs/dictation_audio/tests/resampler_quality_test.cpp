#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dictation_audio/audio.hpp"

namespace scrivan::dictation_audio {
namespace {

constexpr double AMPLITUDE = 0.5;

// Gain in dB of a 2-second tone through from_interleaved, measured as RMS over the middle half
// of the output so the filter's start and end transients stay out of it.
double tone_gain_db(std::uint32_t rate, double frequency) {
  std::vector<float> tone(2 * rate);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    tone[i] = static_cast<float>(AMPLITUDE * std::sin(phase));
  }
  const auto result = Audio16kMono::from_interleaved(tone, 1, rate);
  EXPECT_TRUE(result.has_value());
  if (!result) {
    return 0.0;
  }
  const auto& out = result->samples;
  double energy = 0.0;
  const std::size_t begin = out.size() / 4;
  const std::size_t end = 3 * out.size() / 4;
  for (std::size_t i = begin; i < end; ++i) {
    energy += static_cast<double>(out[i]) * out[i];
  }
  const double rms = std::sqrt(energy / static_cast<double>(end - begin));
  return 20.0 * std::log10(rms / (AMPLITUDE / std::numbers::sqrt2));
}

struct Tone {
  std::uint32_t rate;
  double frequency;
};

std::string tone_name(const testing::TestParamInfo<Tone>& info) {
  return std::to_string(info.param.rate) + "Hz_" +
         std::to_string(static_cast<int>(info.param.frequency)) + "Hz";
}

class PassbandTone : public testing::TestWithParam<Tone> {};

TEST_P(PassbandTone, KeepsItsAmplitudeWithinATenthOfADecibel) {
  EXPECT_NEAR(tone_gain_db(GetParam().rate, GetParam().frequency), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Tones, PassbandTone,
                         testing::Values(Tone{48000, 1000}, Tone{44100, 1000}, Tone{22050, 1000},
                                         Tone{8000, 1000}, Tone{48000, 5000}),
                         tone_name);

class StopbandTone : public testing::TestWithParam<Tone> {};

// Tones above the output's Nyquist frequency would fold back into speech as aliases.
TEST_P(StopbandTone, IsAttenuatedByAtLeastSixtyDecibels) {
  EXPECT_LE(tone_gain_db(GetParam().rate, GetParam().frequency), -60.0);
}

INSTANTIATE_TEST_SUITE_P(Tones, StopbandTone,
                         testing::Values(Tone{48000, 9000}, Tone{44100, 9000}, Tone{22050, 9000},
                                         Tone{48000, 15000}),
                         tone_name);

}  // namespace
}  // namespace scrivan::dictation_audio

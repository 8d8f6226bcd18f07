/*
 * Checks the conversion of interleaved audio to 16 kHz mono through
 * Audio16kMono::from_interleaved, and the resampler directly. Tables of cases cover rejected
 * input, down-mixing, worked filter values and the place of an impulse, and a sweep compares
 * output lengths with a rounding formula over many rates. Some tests send the same signal along
 * two routes, such as mixing before or during conversion, and demand exactly equal samples. Every
 * test builds its own input and objects, so none depends on the order of running.
 */
#include "dictation_audio/audio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "sinc_resampler.hpp"

namespace scrivan::dictation_audio {
namespace {

// The signal is a sine of amplitude 0.5 with 0.05 radians per sample, about 126 samples a cycle.
// It is deterministic, so two calls with the same count give equal input.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = std::sin(0.05F * static_cast<float>(i)) * 0.5F;
  }
  return samples;
}

// Only the number of samples matters here, not their values. The name becomes part of the test's
// name, so it must be unique in the table and free of spaces.
struct ErrorCase {
  const char* name;
  std::uint16_t channels;
  std::uint32_t rate;
  std::size_t sample_count;
  AudioError expected;
  const char* text;
};

class ConversionErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ConversionErrors, FailWithTheFirstBrokenRuleAndItsText) {
  const ErrorCase& c = GetParam();
  const auto result = Audio16kMono::from_interleaved(ramp(c.sample_count), c.channels, c.rate);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.expected);
  EXPECT_EQ(display_text(result.error()), c.text);
}

using Unsupported = AudioError::UnsupportedSampleRate;
// Rows that break several rules at once fix the order of the checks: channels, then rate, then
// audio. The first has zero channels, 1000 Hz and no samples, and must report the channels. The
// rate limits are tried from both sides, 3999 and 4000, 384000 and 384001. In the last row 11
// frames at 384000 Hz make 11 / 24 = 0.46 of an output sample, which rounds to none.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversionErrors,
    testing::Values(
        ErrorCase{"ZeroChannelsBeforeBadRate",
                  0,
                  1000,
                  0,
                  {AudioError::ZeroChannels{}},
                  "microphone reported zero channels"},
        ErrorCase{"ZeroChannelsWithAudio",
                  0,
                  48000,
                  64,
                  {AudioError::ZeroChannels{}},
                  "microphone reported zero channels"},
        ErrorCase{"RateJustBelow",
                  1,
                  3999,
                  0,
                  {Unsupported{3999}},
                  "microphone reported an unusable sample rate (3999 Hz)"},
        ErrorCase{"RateJustAbove",
                  1,
                  384001,
                  4096,
                  {Unsupported{384001}},
                  "microphone reported an unusable sample rate (384001 Hz)"},
        ErrorCase{"RateZero",
                  2,
                  0,
                  8,
                  {Unsupported{0}},
                  "microphone reported an unusable sample rate (0 Hz)"},
        ErrorCase{"NoSamplesLowestRate", 1, 4000, 0, {AudioError::NoAudio{}}, "no audio captured"},
        ErrorCase{
            "NoSamplesHighestRate", 1, 384000, 0, {AudioError::NoAudio{}}, "no audio captured"},
        ErrorCase{"NoCompleteFrame", 2, 16000, 1, {AudioError::NoAudio{}}, "no audio captured"},
        ErrorCase{
            "TargetRoundsToZero", 1, 384000, 11, {AudioError::NoAudio{}}, "no audio captured"}),
    [](const auto& row) { return row.param.name; });

TEST(AudioErrorText, ResampleFailureCarriesTheResamplerText) {
  EXPECT_EQ(display_text(AudioError{AudioError::ResampleFailed{"ratio out of range"}}),
            "audio resample failed: ratio out of range");
}

struct DownMixCase {
  const char* name;
  std::uint16_t channels;
  std::vector<float> interleaved;
  std::vector<float> mono;
};

class DownMix : public testing::TestWithParam<DownMixCase> {};

TEST_P(DownMix, AveragesCompleteFramesAndDropsATrailingPartialOne) {
  const DownMixCase& c = GetParam();
  const auto result = Audio16kMono::from_interleaved(c.interleaved, c.channels, 16000);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->samples.size(), c.mono.size());
  for (std::size_t i = 0; i < c.mono.size(); ++i) {
    EXPECT_FLOAT_EQ(result->samples[i], c.mono[i]) << "sample " << i;
  }
}

// The first row averages 0.2 and 0.4 to 0.3, then 1.0 and 0.0 to 0.5, and drops the lone fifth
// sample. The mono row includes 1.5 to show that values above 1.0 are not clamped.
INSTANTIATE_TEST_SUITE_P(
    Table, DownMix,
    testing::Values(
        DownMixCase{"StereoWithTrailingSample", 2, {0.2F, 0.4F, 1.0F, 0.0F, 0.5F}, {0.3F, 0.5F}},
        DownMixCase{"ThreeChannels", 3, {0.3F, 0.3F, 0.6F, -1.0F, 0.5F, 0.5F, 0.9F}, {0.4F, 0.0F}},
        DownMixCase{"MonoUnchanged", 1, {0.25F, -0.75F, 1.5F}, {0.25F, -0.75F, 1.5F}},
        DownMixCase{"FourChannelsExactlyOneFrame", 4, {1.0F, 1.0F, -1.0F, 0.2F}, {0.3F}}),
    [](const auto& row) { return row.param.name; });

TEST(FromInterleaved, OneChannelAtTargetRateIsReturnedAsIs) {
  const std::vector<float> input = ramp(12345);
  const auto result = Audio16kMono::from_interleaved(input, 1, 16000);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->samples, input);
}

// The chunked down-mix in front of the resampler must equal resampling the mixed signal.
TEST(FromInterleaved, MultiChannelResamplingEqualsResamplingTheMix) {
  for (const std::uint16_t channels : std::array<std::uint16_t, 3>{2, 3, 6}) {
    const std::size_t frames = 5000;
    // The extra sample is an incomplete frame that must not affect the output. 5000 frames are
    // four chunks of 1024 and a rest of 904, so the signal does not end on a chunk boundary.
    std::vector<float> interleaved(frames * channels + 1);
    std::vector<float> mixed(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      float sum = 0.0F;
      for (std::size_t channel = 0; channel < channels; ++channel) {
        const float value = std::sin(0.01F * static_cast<float>(frame * (channel + 1)));
        interleaved[frame * channels + channel] = value;
        // Float addition depends on order and the results are compared exactly below, so the
        // reference adds the channels in sequence and divides once at the end.
        sum = channel == 0 ? value : sum + value;
      }
      mixed[frame] = sum / static_cast<float>(channels);
    }
    const auto from_interleaved = Audio16kMono::from_interleaved(interleaved, channels, 48000);
    const auto from_mix = Audio16kMono::from_interleaved(mixed, 1, 48000);
    ASSERT_TRUE(from_interleaved.has_value() && from_mix.has_value());
    EXPECT_EQ(from_interleaved->samples, from_mix->samples) << channels << " channels";
  }
}

// Expected values for one input rate. The cutoffs are 0.95 times the ratio, or 0.95 when the ratio
// is above one. The delays are 128 times the ratio, rounded down: 48000 Hz gives 128 / 3 = 42.67,
// thus 42.
struct WorkedRow {
  std::uint32_t rate;
  double ratio;
  float cutoff;
  std::size_t delay;
};

class WorkedValues : public testing::TestWithParam<WorkedRow> {};

TEST_P(WorkedValues, RatioCutoffDelayAndOneSecondGivesExactlyOneSecond) {
  const WorkedRow& row = GetParam();
  const double ratio = 16000.0 / row.rate;
  EXPECT_NEAR(ratio, row.ratio, 1e-8);
  EXPECT_NEAR(sinc_cutoff(ratio), row.cutoff, 1e-7);
  EXPECT_EQ(resampler_output_delay(ratio), row.delay);
  // As many frames as the rate has hertz are one second of input, so 16000 samples must come out
  // whatever the ratio.
  const auto result = Audio16kMono::from_interleaved(ramp(row.rate), 1, row.rate);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->samples.size(), 16000U);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkedValues,
                         testing::Values(WorkedRow{48000, 1.0 / 3.0, 0.31666666F, 42},
                                         WorkedRow{44100, 0.36281179, 0.34467122F, 46},
                                         WorkedRow{22050, 0.72562358, 0.68934244F, 92},
                                         WorkedRow{8000, 2.0, 0.95F, 256},
                                         WorkedRow{384000, 1.0 / 24.0, 0.03958333F, 5}),
                         [](const auto& row) { return std::to_string(row.param.rate); });

// Usual rates, near misses and both limits, then a coarse sweep in steps of 9973. The near misses
// give unwieldy ratios: 16000 / 15999 cannot be reduced, while 48000 Hz comes down to 1 / 3.
std::vector<std::uint32_t> accepted_rates_to_sweep() {
  std::vector<std::uint32_t> rates{4000,  4001,   7999,   8000,   11025,  12000, 15999,
                                   16001, 22050,  24000,  32000,  44100,  48000, 88200,
                                   96000, 176400, 192000, 352800, 383999, 384000};
  for (std::uint32_t rate = 4000; rate <= 384000; rate += 9973) {
    rates.push_back(rate);
  }
  return rates;
}

// The length rule: round(n * 16000 / rate), halves away from zero, whatever n and the rate.
TEST(LengthRule, HoldsAcrossAcceptedRatesAndChunkBoundaries) {
  for (const std::uint32_t rate : accepted_rates_to_sweep()) {
    // The counts straddle one chunk, 1023 to 1025, and 4097 runs one frame past four. The small
    // ones reach the rounding edge: 12 frames at 384000 Hz are exactly half an output sample and
    // must give one.
    for (const std::size_t frames : {1UL, 2UL, 12UL, 1023UL, 1024UL, 1025UL, 4097UL}) {
      const auto target = static_cast<std::size_t>(
          std::round(static_cast<double>(frames) * (16000.0 / static_cast<double>(rate))));
      const auto result = Audio16kMono::from_interleaved(ramp(frames), 1, rate);
      // A length that rounds to zero must be reported as an error, not as an empty result: one
      // frame at 48000 Hz is a third of a sample.
      if (target == 0) {
        ASSERT_FALSE(result.has_value()) << rate << " Hz, " << frames << " frames";
        EXPECT_EQ(result.error(), AudioError{AudioError::NoAudio{}});
      } else {
        ASSERT_TRUE(result.has_value()) << rate << " Hz, " << frames << " frames";
        EXPECT_EQ(result->samples.size(), rate == 16000 ? frames : target)
            << rate << " Hz, " << frames << " frames";
      }
    }
  }
}

// Each input_index is chosen so that input_index * 16000 / rate is whole, as in 3000 * 16000 /
// 48000 = 1000. The peak then falls on one output sample instead of between two.
struct ImpulseCase {
  std::uint32_t rate;
  std::size_t input_index;
  std::size_t output_index;
};

class DelayRemoval : public testing::TestWithParam<ImpulseCase> {};

// With the start-up delay removed, an impulse comes out where its time says it should.
TEST_P(DelayRemoval, ImpulsePeaksAtItsTimeInTheOutput) {
  const ImpulseCase& c = GetParam();
  std::vector<float> input(c.rate / 4, 0.0F);
  input[c.input_index] = 1.0F;
  const auto result = Audio16kMono::from_interleaved(input, 1, c.rate);
  ASSERT_TRUE(result.has_value());
  const auto& out = result->samples;
  const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
  EXPECT_EQ(static_cast<std::size_t>(peak), c.output_index);
}

INSTANTIATE_TEST_SUITE_P(Table, DelayRemoval,
                         testing::Values(ImpulseCase{48000, 3000, 1000},
                                         ImpulseCase{44100, 4410, 1600},
                                         ImpulseCase{8000, 500, 1000},
                                         ImpulseCase{96000, 6000, 1000}),
                         [](const auto& row) { return std::to_string(row.param.rate); });

TEST(SincResampler, RefusesRatiosItCannotServe) {
  for (const double ratio : {0.0, -1.0, 1.0 / 512.0, 512.0, std::nan("")}) {
    EXPECT_FALSE(SincResampler::create(ratio).has_value()) << ratio;
  }
  // These two are the extremes that accepted rates produce: 16000 / 384000 = 1 / 24 and 16000 /
  // 4000 = 4.
  EXPECT_TRUE(SincResampler::create(1.0 / 24.0).has_value());
  EXPECT_TRUE(SincResampler::create(4.0).has_value());
}

TEST(SincResampler, RefusesAChunkLongerThanItsChunkSize) {
  auto resampler = SincResampler::create(1.0 / 3.0);
  ASSERT_TRUE(resampler.has_value());
  std::vector<float> output;
  const std::vector<float> chunk(RESAMPLER_CHUNK_FRAMES + 1, 0.5F);
  const auto fed = resampler->resample_chunk(chunk, output);
  ASSERT_FALSE(fed.has_value());
  EXPECT_EQ(fed.error(), "chunk of 1025 frames exceeds the resampler's 1024 frames");
  // A refused chunk must not append anything to the caller's buffer.
  EXPECT_TRUE(output.empty());
}

// A short chunk behaves as if padded with zeros, and the flush as a chunk of zeros.
TEST(SincResampler, ShortChunksArePaddedAndFlushIsAChunkOfZeros) {
  for (const double ratio : {1.0 / 3.0, 16000.0 / 44100.0, 2.0}) {
    auto padded_by_resampler = SincResampler::create(ratio);
    auto padded_by_caller = SincResampler::create(ratio);
    ASSERT_TRUE(padded_by_resampler.has_value() && padded_by_caller.has_value());
    std::vector<float> short_chunk = ramp(300);
    std::vector<float> full_chunk = short_chunk;
    full_chunk.resize(RESAMPLER_CHUNK_FRAMES, 0.0F);
    const std::vector<float> zeros(RESAMPLER_CHUNK_FRAMES, 0.0F);
    std::vector<float> first;
    std::vector<float> second;
    // Both resamplers must take in the same 2048 frames in the same order, because each carries
    // history from call to call. The flush therefore comes last, matching the chunk of zeros.
    ASSERT_TRUE(padded_by_resampler->resample_chunk(short_chunk, first).has_value());
    padded_by_resampler->flush(first);
    ASSERT_TRUE(padded_by_caller->resample_chunk(full_chunk, second).has_value());
    ASSERT_TRUE(padded_by_caller->resample_chunk(zeros, second).has_value());
    EXPECT_EQ(first, second) << ratio;
    // Each chunk completes about chunk × ratio samples.
    EXPECT_NEAR(static_cast<double>(first.size()), 2.0 * RESAMPLER_CHUNK_FRAMES * ratio,
                128 * ratio + 1);
  }
}

}  // namespace
}  // namespace scrivan::dictation_audio

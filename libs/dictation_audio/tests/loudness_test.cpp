/*
 * Table-driven tests of how loud a recording is judged to be: the root mean square (RMS) of its
 * loudest window, and the silence and quiet verdicts on whole recordings. One group puts a single
 * spike among zeros and tells from the measured level which window covered it. Another builds
 * recordings, wraps them in Audio16kMono and checks both verdicts. The expected values rest on
 * windows of 480 samples that start every 120 samples, the last one cut short where the recording
 * ends.
 */
#include "loudness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dictation_audio/audio.hpp"

namespace scrivan::dictation_audio {
namespace {

struct SpikeCase {
  const char* name;
  std::size_t count;
  std::size_t spike_at;
  // Length of the shortest window over the spike, since the same energy divided by fewer samples
  // gives a higher level. With 1,000 samples, a spike at 650 lies in three full windows and in
  // 600-999, so the expected RMS is 1 / sqrt(400) = 0.05.
  std::size_t samples_in_loudest_window;
};

class WindowLayout : public testing::TestWithParam<SpikeCase> {};

// A single unit spike shows which window holds it: its RMS is 1 / sqrt(window length), so the
// loudest RMS names the shortest window that covers the spike.
TEST_P(WindowLayout, SpikeIsMeasuredOverTheWindowsThatCoverIt) {
  const SpikeCase& c = GetParam();
  std::vector<float> samples(c.count, 0.0F);
  // The index is unchecked, so each row needs spike_at below count.
  samples[c.spike_at] = 1.0F;
  const float expected = 1.0F / std::sqrt(static_cast<float>(c.samples_in_loudest_window));
  EXPECT_FLOAT_EQ(loudest_window_rms(samples), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowLayout,
                         testing::Values(
                             // 1,000 samples: 0-479, 120-599, 240-719, 360-839, 480-959, 600-999.
                             SpikeCase{"ThousandFirstSample", 1000, 0, 480},
                             SpikeCase{"ThousandLastSampleInShortLastWindow", 1000, 999, 400},
                             SpikeCase{"ThousandMiddle", 1000, 300, 480},
                             SpikeCase{"ThousandAlsoInShortLastWindow", 1000, 650, 400},
                             // 481 samples: 0-479 and 120-480.
                             SpikeCase{"FourEightyOneLastSample", 481, 480, 361},
                             // 600 samples: 0-479 and 120-599, both full.
                             SpikeCase{"SixHundredLastSample", 600, 599, 480},
                             // 599 samples: 0-479 and 120-598.
                             SpikeCase{"FiveNinetyNineLastSample", 599, 598, 479},
                             // 480 samples or fewer: one window over all of them.
                             SpikeCase{"ExactlyOneWindow", 480, 479, 480},
                             SpikeCase{"ShortRecording", 100, 99, 100},
                             SpikeCase{"ThreeSamples", 3, 2, 3}, SpikeCase{"OneSample", 1, 0, 1}),
                         [](const auto& row) { return row.param.name; });

// The NaN at 10 touches only window 0-479, because the next one starts at 120. That window must be
// passed over without spoiling the maximum. The 0.5 at 1000 lies in full windows only, as the
// short last one starts at 1560, so the result is 0.5 / sqrt(480), about 0.023.
TEST(LoudestWindowRms, NotANumberWindowsDoNotCount) {
  std::vector<float> samples(2000, 0.0F);
  samples[10] = std::numeric_limits<float>::quiet_NaN();
  samples[1000] = 0.5F;
  EXPECT_FLOAT_EQ(loudest_window_rms(samples), 0.5F / std::sqrt(480.0F));
}

struct LoudnessCase {
  const char* name;
  std::vector<float> samples;
  bool silence;
  bool quiet;
};

std::vector<float> zeros_with_burst(std::size_t count, std::size_t at, std::size_t length,
                                    float value) {
  std::vector<float> samples(count, 0.0F);
  // Nothing checks the end of the burst, so at + length must not exceed count.
  std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at), length, value);
  return samples;
}

class LoudnessTests : public testing::TestWithParam<LoudnessCase> {};

TEST_P(LoudnessTests, CompareTheLoudestWindowWithEachThreshold) {
  const LoudnessCase& c = GetParam();
  const Audio16kMono audio{c.samples};
  EXPECT_EQ(audio.is_silence(), c.silence);
  EXPECT_EQ(audio.is_quiet(), c.quiet);
}

// The rows bracket both thresholds: RMS 0.0079 is silent but 0.02 is not, and 0.02 is quiet but
// 0.144 is not. An empty recording counts as both. The burst at 7001 is not aligned to a window
// start: window 6960-7439 holds 439 of its 480 samples, giving 0.5 * sqrt(439 / 480), about 0.478.
INSTANTIATE_TEST_SUITE_P(
    Table, LoudnessTests,
    testing::Values(
        LoudnessCase{"Empty", {}, true, true},
        LoudnessCase{"AllZero", std::vector<float>(16000, 0.0F), true, true},
        LoudnessCase{"ConstantTwoHundredths", std::vector<float>(480, 0.02F), false, true},
        LoudnessCase{"NegativeTwoHundredths", std::vector<float>(2000, -0.02F), false, true},
        LoudnessCase{"FiveThousandths", std::vector<float>(1000, 0.005F), true, true},
        LoudnessCase{"LoudBurstInsideSilence", zeros_with_burst(16000, 7001, 480, 0.5F), false,
                     false},
        // 0.5 over 40 of 480 samples: RMS 0.144, loud enough for both.
        LoudnessCase{"ShortBurst", zeros_with_burst(16000, 9000, 40, 0.5F), false, false},
        // 0.05 over 12 of 480 samples: RMS 0.0079, silent.
        LoudnessCase{"TinyBurst", zeros_with_burst(16000, 3000, 12, 0.05F), true, true}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace scrivan::dictation_audio

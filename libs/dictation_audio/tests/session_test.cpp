/*
 * Tests for recording with a sample limit: how large the limit is, how blocks are added until it
 * is reached, and how 16-bit samples become floats. The tables pair inputs with exact results. The
 * buffer test replays a list of appends on one buffer and keeps its own copy of the expected
 * contents beside it, so each step depends on those before it.
 */
#include "dictation_audio/session.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace scrivan::dictation_audio {
namespace {

struct BudgetCase {
  std::uint32_t rate;
  std::uint16_t channels;
  // Counts samples over all channels, not frames: 48,000 * 2 * 300 seconds = 28,800,000. The row
  // with zero channels expects the same budget as one channel.
  std::size_t budget;
};

class CaptureBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(CaptureBudget, IsFiveMinutesOfSamples) {
  EXPECT_EQ(capture_sample_budget(GetParam().rate, GetParam().channels), GetParam().budget);
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureBudget,
                         testing::Values(BudgetCase{48000, 2, 28'800'000},
                                         BudgetCase{16000, 1, 4'800'000},
                                         BudgetCase{44100, 2, 26'460'000},
                                         BudgetCase{16000, 0, 4'800'000},
                                         // Beyond 32 bits: the product is taken in 64 bits.
                                         BudgetCase{384000, 65535, 7'549'632'000'000}));

// A rising ramp gives each position its own value, so a lost, repeated or moved sample shows up in
// a comparison.
std::vector<float> block_of(std::size_t length, float first) {
  std::vector<float> block(length);
  for (std::size_t i = 0; i < length; ++i) {
    block[i] = first + static_cast<float>(i);
  }
  return block;
}

struct Append {
  std::size_t block_length;
  bool returns_full;
  // Total held after this step, not the number added by it.
  std::size_t stored_after;
};

struct BufferCase {
  const char* name;
  std::size_t budget;
  std::size_t stored_before;
  // Applied in order to the same buffer, so a row can also test what happens after it is full.
  std::vector<Append> appends;
};

class ExtendWithinBudget : public testing::TestWithParam<BufferCase> {};

TEST_P(ExtendWithinBudget, KeepsTheHeadOfEachBlockUpToTheBudget) {
  const BufferCase& c = GetParam();
  CaptureBuffer buffer{block_of(c.stored_before, 1000.0F), c.budget, false};
  std::vector<float> expected = buffer.samples;
  float next_value = 0.0F;
  for (const Append& step : c.appends) {
    const std::vector<float> block = block_of(step.block_length, next_value);
    // Steps of 100 keep the ramps of successive blocks apart, as the blocks in the table are at
    // most 10 long. The initial contents start at 1000 for the same reason.
    next_value += 100.0F;
    EXPECT_EQ(buffer.extend_within_budget(block), step.returns_full);
    // Takes just the head of the block that still fits: with 4 stored, a block of 8 and a budget
    // of 10, the first 6 values are added. A row's stored_after must be no less than the current
    // size and no more than block_length above it, or the range is invalid.
    expected.insert(
        expected.end(), block.begin(),
        block.begin() + static_cast<std::ptrdiff_t>(step.stored_after - expected.size()));
    EXPECT_EQ(buffer.samples, expected);
    EXPECT_EQ(buffer.full, step.returns_full);
  }
}

// Reaching the budget exactly already counts as full: 4 and then 6 samples into 10 return true
// although nothing was dropped. With a budget of zero, even an empty block returns true.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtendWithinBudget,
    testing::Values(
        BufferCase{"FillsExactlyThenRefuses", 10, 0, {{4, false, 4}, {6, true, 10}, {3, true, 10}}},
        BufferCase{"OverflowDropsTheTail", 10, 4, {{8, true, 10}, {1, true, 10}}},
        BufferCase{"ExactFitOnEmpty", 10, 0, {{10, true, 10}}},
        BufferCase{"ZeroBudgetIsFullAtFirstBlock", 0, 0, {{0, true, 0}, {5, true, 0}}},
        BufferCase{"EmptyBlockBelowBudget", 10, 3, {{0, false, 3}}}),
    [](const auto& row) { return row.param.name; });

// The flag decides, not the free room: the buffer holds 1 of 10 samples but is marked full, so a
// block of 3 is refused and the contents stay as they were.
TEST(CaptureBuffer, OnceFullAcceptsNothingEvenWithRoom) {
  CaptureBuffer buffer{{0.5F}, 10, true};
  EXPECT_TRUE(buffer.extend_within_budget(block_of(3, 0.0F)));
  EXPECT_EQ(buffer.samples, std::vector<float>{0.5F});
}

// Each row holds the converted value, computed when the table is built, and what it must be.
struct ConversionCase {
  const char* name;
  float converted;
  float expected;
};

class SampleConversion : public testing::TestWithParam<ConversionCase> {};

// Exact equality works because each expected value is a whole multiple of 1/32768, which a float
// holds without rounding. The top of the range is 32767/32768, just short of 1.
TEST_P(SampleConversion, MapsFullScaleOntoMinusOneToOne) {
  EXPECT_EQ(GetParam().converted, GetParam().expected);
}

// Unsigned samples have their zero at 32768: 49152 lies 16384 above it, and 16384 / 32768 = 0.5.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleConversion,
    testing::Values(ConversionCase{"SignedMin", sample_from_i16(-32768), -1.0F},
                    ConversionCase{"SignedZero", sample_from_i16(0), 0.0F},
                    ConversionCase{"SignedHalf", sample_from_i16(16384), 0.5F},
                    ConversionCase{"SignedNegativeQuarter", sample_from_i16(-8192), -0.25F},
                    ConversionCase{"SignedMax", sample_from_i16(32767), 32767.0F / 32768.0F},
                    ConversionCase{"SignedOne", sample_from_i16(1), 1.0F / 32768.0F},
                    ConversionCase{"UnsignedMin", sample_from_u16(0), -1.0F},
                    ConversionCase{"UnsignedMidScale", sample_from_u16(32768), 0.0F},
                    ConversionCase{"UnsignedHalf", sample_from_u16(49152), 0.5F},
                    ConversionCase{"UnsignedNegativeHalf", sample_from_u16(16384), -0.5F},
                    ConversionCase{"UnsignedMax", sample_from_u16(65535), 32767.0F / 32768.0F}),
    [](const auto& row) { return row.param.name; });

// Each unsigned value is its signed partner plus 32768, for example -1 and 32767, so both blocks
// share one expected result. An empty block must give an empty result.
TEST(BlockConversion, ConvertsEverySampleInOrder) {
  const std::vector<std::int16_t> signed_block{-32768, -1, 0, 1, 32767};
  const std::vector<std::uint16_t> unsigned_block{0, 32767, 32768, 32769, 65535};
  const std::vector<float> expected{-1.0F, -1.0F / 32768.0F, 0.0F, 1.0F / 32768.0F,
                                    32767.0F / 32768.0F};
  EXPECT_EQ(samples_from_i16(signed_block), expected);
  EXPECT_EQ(samples_from_u16(unsigned_block), expected);
  EXPECT_TRUE(samples_from_i16({}).empty());
}

}  // namespace
}  // namespace scrivan::dictation_audio

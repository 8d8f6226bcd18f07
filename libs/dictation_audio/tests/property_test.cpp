/*
 * Feeds pseudo-random input to the two property checks and stops a test at the first broken rule.
 * Transcript rounds alternate between text pieced together from chosen tokens and plain random
 * bytes. Conversion rounds mostly build a well-formed header with samples, and every fifth one
 * uses plain random bytes. Each test seeds one generator and passes it by reference through the
 * helpers, so adding, removing or reordering a draw changes the inputs that follow.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "dictation_audio/audio.hpp"
#include "property_checks.hpp"

namespace scrivan::dictation_audio {
namespace {

// Fixed seed: a failure reproduces on every run.
constexpr std::uint64_t SEED = 0x5c71'7a4e'd1c7'a710ULL;

using Bytes = std::vector<std::uint8_t>;

// Copies by range, not up to a terminator, so the token that consists of a NUL byte is added too.
void append(Bytes& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Pieces that reach the interesting paths: markers, tags, sound words, filler, sentence ends,
// Unicode whitespace and case, ill-formed UTF-8 and the segment separator.
constexpr std::array<std::string_view, 40> TOKENS{"[",
                                                  "]",
                                                  "(",
                                                  ")",
                                                  "*",
                                                  " ",
                                                  "\t",
                                                  "\n",
                                                  "\u00a0",
                                                  "\u3000",
                                                  "\u2028",
                                                  "a",
                                                  "Z",
                                                  "music",
                                                  "laughing",
                                                  "cough",
                                                  "thank",
                                                  "you",
                                                  "ok",
                                                  "BLANK_AUDIO",
                                                  "NO SPEECH",
                                                  "5",
                                                  ".",
                                                  "!",
                                                  "?",
                                                  ",",
                                                  "'",
                                                  "\u00e9",
                                                  "\u03a3",
                                                  "\u0130",
                                                  "\u00df",
                                                  "\ufb03",
                                                  "\xff",
                                                  "\xc3",
                                                  "\xe2\x82",
                                                  "\xed\xa0\x80",
                                                  "\xf4\x90\x80\x80",
                                                  std::string_view("\0", 1),
                                                  "_",
                                                  "amaraorg"};

// Joins 0 to 60 pieces without separators, so words and brackets can run together and a NUL token
// can split the text into segments anywhere. Zero pieces give empty input, which the check treats
// as one empty segment.
Bytes random_transcript_bytes(std::mt19937_64& random) {
  Bytes bytes;
  const std::size_t tokens = std::uniform_int_distribution<std::size_t>(0, 60)(random);
  // The upper bound is inclusive, so TOKENS.size() itself can be drawn. That extra value, 1 in 41,
  // stands for a raw byte and must not be used as an index.
  std::uniform_int_distribution<std::size_t> pick(0, TOKENS.size());
  for (std::size_t i = 0; i < tokens; ++i) {
    const std::size_t choice = pick(random);
    if (choice == TOKENS.size()) {
      // The cast keeps the low 8 bits of the 64-bit draw.
      bytes.push_back(static_cast<std::uint8_t>(random()));
    } else {
      append(bytes, TOKENS[choice]);
    }
  }
  return bytes;
}

// The length is drawn first, from 0 to max_length inclusive, and then each byte is drawn.
Bytes random_bytes(std::mt19937_64& random, std::size_t max_length) {
  Bytes bytes(std::uniform_int_distribution<std::size_t>(0, max_length)(random));
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

TEST(TranscriptProperties, HoldForStructuredAndArbitraryBytes) {
  std::mt19937_64 random(SEED);
  for (int round = 0; round < 3000; ++round) {
    const Bytes bytes =
        round % 2 == 0 ? random_transcript_bytes(random) : random_bytes(random, 200);
    const auto broken = check_transcript_properties(bytes);
    // The streamed message is evaluated only when the assertion fails, so broken is not
    // dereferenced while empty. The round number and the fixed seed lead back to the input.
    ASSERT_FALSE(broken.has_value()) << *broken << " (round " << round << ")";
  }
}

// Seven equally likely choices: the six listed counts, or an arbitrary 16-bit value. Mono is
// listed twice, so it comes up at least 2 times in 7. An arbitrary count can exceed the number of
// samples, which leaves no complete frame.
std::uint16_t random_channels(std::mt19937_64& random) {
  constexpr std::array<std::uint16_t, 6> common{0, 1, 1, 2, 3, 8};
  const std::size_t choice = std::uniform_int_distribution<std::size_t>(0, common.size())(random);
  return choice < common.size() ? common[choice] : static_cast<std::uint16_t>(random());
}

// A quarter of the draws come from the edge list, a quarter are arbitrary 32-bit values, and the
// other half lie in the supported range. Without the entry 16000 in the list, the target rate,
// where mono audio must come back bit for bit, would hardly ever be drawn; with it, about 1 draw
// in 32 gives that rate.
std::uint32_t random_rate(std::mt19937_64& random) {
  constexpr std::array<std::uint32_t, 8> edges{3999, 4000, 16000, 44100, 48000, 384000, 384001, 0};
  switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:
      // size() - 1 because the distribution includes its upper bound.
      return edges[std::uniform_int_distribution<std::size_t>(0, edges.size() - 1)(random)];
    case 1:
      return static_cast<std::uint32_t>(random());
    default:
      return std::uniform_int_distribution<std::uint32_t>(MIN_SAMPLE_RATE, MAX_SAMPLE_RATE)(random);
  }
}

// About 1 sample in 100 is a special value, so an input of 3,000 samples holds around 30 of them.
// The rest lie from -1 up to, but not including, 1. Two of the largest floats already overflow to
// infinity when added.
float random_sample(std::mt19937_64& random) {
  constexpr std::array<float, 6> specials{
      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::max(),       -0.0F};
  const int kind = std::uniform_int_distribution<int>(0, 99)(random);
  if (kind == 0) {
    return specials[std::uniform_int_distribution<std::size_t>(0, specials.size() - 1)(random)];
  }
  return std::uniform_real_distribution<float>(-1.0F, 1.0F)(random);
}

// The layout must match what check_conversion_properties reads: channels at byte 0, rate at byte
// 2, sample i at byte 6 + 4 * i. Two samples therefore make 14 bytes.
Bytes random_conversion_bytes(std::mt19937_64& random) {
  const std::uint16_t channels = random_channels(random);
  const std::uint32_t rate = random_rate(random);
  // One input in ten may reach 40,000 samples; its length is still drawn from zero upwards, so it
  // can also be short.
  const bool long_input = std::uniform_int_distribution<int>(0, 9)(random) == 0;
  const std::size_t count =
      std::uniform_int_distribution<std::size_t>(0, long_input ? 40000 : 3000)(random);
  Bytes bytes(sizeof channels + sizeof rate + count * sizeof(float));
  std::memcpy(bytes.data(), &channels, sizeof channels);
  std::memcpy(bytes.data() + sizeof channels, &rate, sizeof rate);
  for (std::size_t i = 0; i < count; ++i) {
    const float sample = random_sample(random);
    // Sample offsets such as 6 and 10 are not multiples of four, so the floats are copied in
    // bytewise and not stored through a float pointer.
    std::memcpy(bytes.data() + sizeof channels + sizeof rate + i * sizeof(float), &sample,
                sizeof sample);
  }
  return bytes;
}

TEST(ConversionProperties, ErrorOrderAndLengthRuleHoldForArbitraryInput) {
  std::mt19937_64 random(SEED);
  for (int round = 0; round < 600; ++round) {
    // 120 of the 600 rounds use plain bytes. At 64 bytes these hold at most 14 samples, and those
    // under 6 bytes end at the header check.
    const Bytes bytes = round % 5 == 4 ? random_bytes(random, 64) : random_conversion_bytes(random);
    const auto broken = check_conversion_properties(bytes);
    ASSERT_FALSE(broken.has_value()) << *broken << " (round " << round << ")";
  }
}

}  // namespace
}  // namespace scrivan::dictation_audio

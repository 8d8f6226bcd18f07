#include "sinc_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace scrivan::dictation_audio {
namespace {

constexpr std::size_t TABLE_ROWS = SINC_OVERSAMPLING + 1;
// Taps reach 127 frames before and 128 frames after the interpolated position.
constexpr std::int64_t TAPS_BEFORE = SINC_LENGTH / 2 - 1;
constexpr std::int64_t TAPS_AFTER = SINC_LENGTH / 2;
// Two frames beyond what the taps need absorb rounding of the first output positions.
constexpr std::size_t HISTORY_FRAMES = SINC_LENGTH + 2;
constexpr double MIN_RATIO = 1.0 / 256.0;
constexpr double MAX_RATIO = 256.0;

double squared_blackman_harris(double x) {
  // x runs over the filter span [-128, 128]; the window is laid over that span.
  const double phase = 2.0 * std::numbers::pi * (x + SINC_LENGTH / 2.0) / SINC_LENGTH;
  const double c1 = std::cos(phase);
  const double c2 = 2.0 * c1 * c1 - 1.0;
  const double c3 = c1 * (2.0 * c2 - 1.0);
  const double w = 0.35875 - 0.48829 * c1 + 0.14128 * c2 - 0.01168 * c3;
  return w * w;
}

double windowed_sinc(double x, double cutoff) {
  const double u = std::numbers::pi * cutoff * x;
  const double sinc = u == 0.0 ? 1.0 : std::sin(u) / u;
  return cutoff * sinc * squared_blackman_harris(x);
}

// One row per fractional position p / 256; tap k sits at distance p / 256 + 127 - k from the
// interpolated position. The kernel is even, so each distance is evaluated once.
std::vector<float> build_sinc_table(double cutoff) {
  constexpr std::int64_t steps = SINC_OVERSAMPLING;
  constexpr std::int64_t half_span = steps * (SINC_LENGTH / 2);
  std::vector<double> half(half_span + 1);
  for (std::int64_t m = 0; m <= half_span; ++m) {
    half[m] = windowed_sinc(static_cast<double>(m) / steps, cutoff);
  }
  std::vector<float> table(TABLE_ROWS * SINC_LENGTH);
  for (std::int64_t p = 0; p < static_cast<std::int64_t>(TABLE_ROWS); ++p) {
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(SINC_LENGTH); ++k) {
      const std::int64_t m = p + steps * (TAPS_BEFORE - k);
      table[p * SINC_LENGTH + k] = static_cast<float>(half[m < 0 ? -m : m]);
    }
  }
  return table;
}

using Lanes = float __attribute__((vector_size(32)));
constexpr std::size_t LANES = sizeof(Lanes) / sizeof(float);

// The hot loop: two independent accumulators keep the adds from serialising; the AVX2 clone
// doubles the width where the processor has it.
__attribute__((target_clones("avx2", "default"))) float dot_taps(const float* samples,
                                                                 const float* taps) {
  Lanes even{};
  Lanes odd{};
  Lanes x;
  Lanes y;
  for (std::size_t i = 0; i < SINC_LENGTH; i += 2 * LANES) {
    std::memcpy(&x, samples + i, sizeof x);
    std::memcpy(&y, taps + i, sizeof y);
    even += x * y;
    std::memcpy(&x, samples + i + LANES, sizeof x);
    std::memcpy(&y, taps + i + LANES, sizeof y);
    odd += x * y;
  }
  const Lanes sum = even + odd;
  float total = 0.0F;
  for (std::size_t lane = 0; lane < LANES; ++lane) {
    total += sum[lane];
  }
  return total;
}

// An input position as a whole frame index and the fraction [0, 1) beyond it.
struct SplitPosition {
  double base;
  double fraction;
};

SplitPosition split_position(double position) {
  const double base = std::floor(position);
  const double fraction = position - base;
  if (fraction >= 1.0) {  // A tiny negative position can round up to a whole step.
    return {base + 1.0, 0.0};
  }
  return {base, fraction};
}

}  // namespace

float sinc_cutoff(double ratio) {
  constexpr float cutoff = 0.95F;
  return ratio >= 1.0 ? cutoff : cutoff * static_cast<float>(ratio);
}

std::size_t resampler_output_delay(double ratio) {
  return static_cast<std::size_t>(static_cast<double>(SINC_LENGTH) * ratio / 2.0);
}

std::expected<SincResampler, std::string> SincResampler::create(double ratio) {
  if (!std::isfinite(ratio) || ratio < MIN_RATIO || ratio > MAX_RATIO) {
    return std::unexpected("resampling ratio " + std::to_string(ratio) +
                           " is outside 1/256 to 256");
  }
  return SincResampler(ratio);
}

SincResampler::SincResampler(double ratio)
    : ratio_(ratio),
      delay_(resampler_output_delay(ratio)),
      table_(build_sinc_table(sinc_cutoff(ratio))),
      history_(HISTORY_FRAMES + RESAMPLER_CHUNK_FRAMES, 0.0F),
      history_start_(-static_cast<std::int64_t>(HISTORY_FRAMES)) {}

std::expected<void, std::string> SincResampler::resample_chunk(std::span<const float> chunk,
                                                               std::vector<float>& output) {
  if (chunk.size() > RESAMPLER_CHUNK_FRAMES) {
    return std::unexpected("chunk of " + std::to_string(chunk.size()) +
                           " frames exceeds the resampler's " +
                           std::to_string(RESAMPLER_CHUNK_FRAMES) + " frames");
  }
  const auto chunk_begin = history_.begin() + HISTORY_FRAMES;
  std::fill(std::copy(chunk.begin(), chunk.end(), chunk_begin), history_.end(), 0.0F);
  frames_received_ += RESAMPLER_CHUNK_FRAMES;
  emit_completed(output);
  std::copy(history_.end() - HISTORY_FRAMES, history_.end(), history_.begin());
  history_start_ += RESAMPLER_CHUNK_FRAMES;
  return {};
}

void SincResampler::flush(std::vector<float>& output) {
  // An empty chunk is within the limit, so this cannot fail.
  (void)resample_chunk({}, output);
}

void SincResampler::emit_completed(std::vector<float>& output) {
  const double last_complete_base = static_cast<double>(frames_received_ - 1 - TAPS_AFTER);
  for (;; ++next_output_) {
    const double position =
        (static_cast<double>(next_output_) - static_cast<double>(delay_)) / ratio_;
    const SplitPosition split = split_position(position);
    if (split.base > last_complete_base) {
      return;
    }
    output.push_back(interpolate(split.base, split.fraction));
  }
}

float SincResampler::interpolate(double base, double fraction) const {
  const auto first_tap = static_cast<std::int64_t>(base) - TAPS_BEFORE - history_start_;
  const float* samples = history_.data() + first_tap;
  const double phase = fraction * static_cast<double>(SINC_OVERSAMPLING);
  const auto row = static_cast<std::size_t>(phase);
  const auto weight = static_cast<float>(phase - static_cast<double>(row));
  const float* taps = table_.data() + row * SINC_LENGTH;
  const float lower = dot_taps(samples, taps);
  if (weight == 0.0F) {
    return lower;
  }
  const float upper = dot_taps(samples, taps + SINC_LENGTH);
  return lower + weight * (upper - lower);
}

}  // namespace scrivan::dictation_audio

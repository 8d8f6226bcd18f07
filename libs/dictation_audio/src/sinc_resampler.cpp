#include "sinc_resampler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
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

// The helpers below take and return 64-byte vectors; they are always inlined into the clones,
// so no call passes such a vector and the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = float __attribute__((vector_size(64)));
constexpr std::size_t LANES = sizeof(Lanes) / sizeof(float);

// The hot loop: two independent accumulators keep the multiply-adds from serialising; the
// clones use the widest vectors and fused multiply-add where the processor has them.
#define SCRIVAN_SIMD_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

using HalfLanes = float __attribute__((vector_size(32)));
using QuarterLanes = float __attribute__((vector_size(16)));

// Halving sums: a chain of sixteen scalar adds would cost as much as the products themselves.
inline __attribute__((always_inline)) float sum_lanes(Lanes lanes) {
  HalfLanes low;
  HalfLanes high;
  std::memcpy(&low, &lanes, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + sizeof low, sizeof high);
  const HalfLanes half = low + high;
  QuarterLanes first;
  QuarterLanes second;
  std::memcpy(&first, &half, sizeof first);
  std::memcpy(&second, reinterpret_cast<const char*>(&half) + sizeof first, sizeof second);
  const QuarterLanes quarter = first + second;
  return (quarter[0] + quarter[2]) + (quarter[1] + quarter[3]);
}

inline __attribute__((always_inline)) Lanes load_lanes(const float* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

SCRIVAN_SIMD_CLONES float dot_taps(const float* samples, const float* taps) {
  Lanes even{};
  Lanes odd{};
  for (std::size_t i = 0; i < SINC_LENGTH; i += 2 * LANES) {
    even += load_lanes(samples + i) * load_lanes(taps + i);
    odd += load_lanes(samples + i + LANES) * load_lanes(taps + i + LANES);
  }
  return sum_lanes(even + odd);
}

// Eight outputs of one kernel, their samples `stride` frames apart: the kernel is loaded once for
// the eight, and eight independent sums keep both multiply-add units busy.
SCRIVAN_SIMD_CLONES void dot_taps_8(const float* samples, std::ptrdiff_t stride, const float* taps,
                                    std::array<float, 8>& out) {
  // Named accumulators stay in registers; arrays of them would be kept in memory.
  Lanes sum0{}, sum1{}, sum2{}, sum3{}, sum4{}, sum5{}, sum6{}, sum7{};
  const float* s0 = samples;
  const float* s1 = s0 + stride;
  const float* s2 = s1 + stride;
  const float* s3 = s2 + stride;
  const float* s4 = s3 + stride;
  const float* s5 = s4 + stride;
  const float* s6 = s5 + stride;
  const float* s7 = s6 + stride;
  for (std::size_t i = 0; i < SINC_LENGTH; i += LANES) {
    const Lanes y = load_lanes(taps + i);
    sum0 += load_lanes(s0 + i) * y;
    sum1 += load_lanes(s1 + i) * y;
    sum2 += load_lanes(s2 + i) * y;
    sum3 += load_lanes(s3 + i) * y;
    sum4 += load_lanes(s4 + i) * y;
    sum5 += load_lanes(s5 + i) * y;
    sum6 += load_lanes(s6 + i) * y;
    sum7 += load_lanes(s7 + i) * y;
  }
  out = {sum_lanes(sum0), sum_lanes(sum1), sum_lanes(sum2), sum_lanes(sum3),
         sum_lanes(sum4), sum_lanes(sum5), sum_lanes(sum6), sum_lanes(sum7)};
}

// Four outputs, each with its samples and its kernel.
SCRIVAN_SIMD_CLONES void dot_taps_4_kernels(const std::array<const float*, 4>& samples,
                                            const std::array<const float*, 4>& kernels,
                                            std::array<float, 4>& out) {
  Lanes even0{}, even1{}, even2{}, even3{};
  Lanes odd0{}, odd1{}, odd2{}, odd3{};
  for (std::size_t i = 0; i < SINC_LENGTH; i += 2 * LANES) {
    even0 += load_lanes(samples[0] + i) * load_lanes(kernels[0] + i);
    even1 += load_lanes(samples[1] + i) * load_lanes(kernels[1] + i);
    even2 += load_lanes(samples[2] + i) * load_lanes(kernels[2] + i);
    even3 += load_lanes(samples[3] + i) * load_lanes(kernels[3] + i);
    odd0 += load_lanes(samples[0] + i + LANES) * load_lanes(kernels[0] + i + LANES);
    odd1 += load_lanes(samples[1] + i + LANES) * load_lanes(kernels[1] + i + LANES);
    odd2 += load_lanes(samples[2] + i + LANES) * load_lanes(kernels[2] + i + LANES);
    odd3 += load_lanes(samples[3] + i + LANES) * load_lanes(kernels[3] + i + LANES);
  }
  out = {sum_lanes(even0 + odd0), sum_lanes(even1 + odd1), sum_lanes(even2 + odd2),
         sum_lanes(even3 + odd3)};
}

// Four outputs in two pairs: the first two of kernels[0], the other two of kernels[1].
SCRIVAN_SIMD_CLONES void dot_taps_2_kernels(const std::array<const float*, 4>& samples,
                                            const std::array<const float*, 2>& kernels,
                                            std::array<float, 4>& out) {
  Lanes even0{}, even1{}, even2{}, even3{};
  Lanes odd0{}, odd1{}, odd2{}, odd3{};
  for (std::size_t i = 0; i < SINC_LENGTH; i += 2 * LANES) {
    const Lanes first = load_lanes(kernels[0] + i);
    const Lanes second = load_lanes(kernels[1] + i);
    even0 += load_lanes(samples[0] + i) * first;
    even1 += load_lanes(samples[1] + i) * first;
    even2 += load_lanes(samples[2] + i) * second;
    even3 += load_lanes(samples[3] + i) * second;
    const Lanes first_odd = load_lanes(kernels[0] + i + LANES);
    const Lanes second_odd = load_lanes(kernels[1] + i + LANES);
    odd0 += load_lanes(samples[0] + i + LANES) * first_odd;
    odd1 += load_lanes(samples[1] + i + LANES) * first_odd;
    odd2 += load_lanes(samples[2] + i + LANES) * second_odd;
    odd3 += load_lanes(samples[3] + i + LANES) * second_odd;
  }
  out = {sum_lanes(even0 + odd0), sum_lanes(even1 + odd1), sum_lanes(even2 + odd2),
         sum_lanes(even3 + odd3)};
}

// The outputs of a phase that fill no group of eight, gathered four at a time: in pairs of one
// kernel where the phase has two, each with its own kernel otherwise. A short last group repeats
// its last output; the repeats are not written.
class LeftoverOutputs {
 public:
  void add_pair(const float* kernel, const float* first, const float* second, float* first_target,
                float* second_target) {
    const std::size_t at = 2 * pairs_;
    pair_kernels_[pairs_] = kernel;
    pair_samples_[at] = first;
    pair_samples_[at + 1] = second;
    pair_targets_[at] = first_target;
    pair_targets_[at + 1] = second_target;
    if (++pairs_ == 2)
      flush_pairs();
  }

  void add_single(const float* kernel, const float* samples, float* target) {
    single_kernels_[singles_] = kernel;
    single_samples_[singles_] = samples;
    single_targets_[singles_] = target;
    if (++singles_ == 4)
      flush_singles();
  }

  void flush() {
    flush_pairs();
    flush_singles();
  }

 private:
  void flush_pairs() {
    if (pairs_ == 0)
      return;
    if (pairs_ == 1) {
      pair_kernels_[1] = pair_kernels_[0];
      pair_samples_[2] = pair_samples_[0];
      pair_samples_[3] = pair_samples_[1];
    }
    std::array<float, 4> sums{};
    dot_taps_2_kernels(pair_samples_, pair_kernels_, sums);
    for (std::size_t n = 0; n < 2 * pairs_; ++n)
      *pair_targets_[n] = sums[n];
    pairs_ = 0;
  }

  void flush_singles() {
    if (singles_ == 0)
      return;
    for (std::size_t n = singles_; n < 4; ++n) {
      single_samples_[n] = single_samples_[singles_ - 1];
      single_kernels_[n] = single_kernels_[singles_ - 1];
    }
    std::array<float, 4> sums{};
    dot_taps_4_kernels(single_samples_, single_kernels_, sums);
    for (std::size_t n = 0; n < singles_; ++n)
      *single_targets_[n] = sums[n];
    singles_ = 0;
  }

  std::array<const float*, 2> pair_kernels_{};
  std::array<const float*, 4> pair_samples_{};
  std::array<float*, 4> pair_targets_{};
  std::size_t pairs_ = 0;
  std::array<const float*, 4> single_kernels_{};
  std::array<const float*, 4> single_samples_{};
  std::array<float*, 4> single_targets_{};
  std::size_t singles_ = 0;
};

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

// The ratio as L / M in lowest terms with L up to MAX_PHASE_KERNELS, if the double is exactly
// that quotient (16000.0 / 44100.0 is 160.0 / 441.0): the convergents of its continued fraction.
struct Fraction {
  std::int64_t numerator;
  std::int64_t denominator;
};

std::optional<Fraction> small_fraction_of(double ratio) {
  constexpr auto max_numerator = static_cast<std::int64_t>(MAX_PHASE_KERNELS);
  std::int64_t p_previous = 1, q_previous = 0;
  std::int64_t p = static_cast<std::int64_t>(std::floor(ratio)), q = 1;
  double rest = ratio - std::floor(ratio);
  for (int term = 0; term < 64 && p <= max_numerator; ++term) {
    if (p > 0 && static_cast<double>(p) / static_cast<double>(q) == ratio)
      return Fraction{p, q};
    if (rest <= 0.0)
      return std::nullopt;
    const double inverse = 1.0 / rest;
    const double whole = std::floor(inverse);
    rest = inverse - whole;
    if (whole > 1e9)
      return std::nullopt;
    const auto a = static_cast<std::int64_t>(whole);
    const std::int64_t p_next = a * p + p_previous;
    const std::int64_t q_next = a * q + q_previous;
    p_previous = p;
    q_previous = q;
    p = p_next;
    q = q_next;
  }
  return std::nullopt;
}

// The kernel for fraction r / L exactly as the table gives it: the two rows around the fraction,
// mixed linearly with the weight the interpolating path uses.
std::vector<float> build_phase_kernels(const std::vector<float>& table, std::int64_t phases) {
  std::vector<float> kernels(static_cast<std::size_t>(phases) * SINC_LENGTH);
  for (std::int64_t r = 0; r < phases; ++r) {
    const double phase = static_cast<double>(r) / static_cast<double>(phases) *
                         static_cast<double>(SINC_OVERSAMPLING);
    const auto row = static_cast<std::size_t>(phase);
    const double weight = static_cast<float>(phase - static_cast<double>(row));
    const float* lower = table.data() + row * SINC_LENGTH;
    const float* upper = lower + SINC_LENGTH;
    float* kernel = kernels.data() + static_cast<std::size_t>(r) * SINC_LENGTH;
    for (std::size_t k = 0; k < SINC_LENGTH; ++k) {
      const double below = lower[k];
      kernel[k] = static_cast<float>(below + weight * (static_cast<double>(upper[k]) - below));
    }
  }
  return kernels;
}

std::int64_t floor_divide(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t quotient = numerator / denominator;
  return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

std::expected<void, std::string> check_ratio(double ratio) {
  if (!std::isfinite(ratio) || ratio < MIN_RATIO || ratio > MAX_RATIO) {
    return std::unexpected("resampling ratio " + std::to_string(ratio) +
                           " is outside 1/256 to 256");
  }
  return {};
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
  if (auto checked = check_ratio(ratio); !checked)
    return std::unexpected(std::move(checked.error()));
  return SincResampler(ratio, true);
}

std::expected<SincResampler, std::string> SincResampler::create_interpolating(double ratio) {
  if (auto checked = check_ratio(ratio); !checked)
    return std::unexpected(std::move(checked.error()));
  return SincResampler(ratio, false);
}

SincResampler::SincResampler(double ratio, bool per_phase)
    : ratio_(ratio),
      delay_(resampler_output_delay(ratio)),
      table_(build_sinc_table(sinc_cutoff(ratio))),
      history_(HISTORY_FRAMES + RESAMPLER_CHUNK_FRAMES, 0.0F),
      history_start_(-static_cast<std::int64_t>(HISTORY_FRAMES)) {
  const std::optional<Fraction> fraction =
      per_phase ? small_fraction_of(ratio) : std::optional<Fraction>();
  if (!fraction)
    return;
  phase_count_ = fraction->numerator;
  input_step_ = fraction->denominator;
  phase_kernels_ = build_phase_kernels(table_, phase_count_);
}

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
  if (!phase_kernels_.empty()) {
    emit_completed_by_phase(output);
    return;
  }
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

void SincResampler::emit_completed_by_phase(std::vector<float>& output) {
  // Output j is complete once floor((j - delay) * M / L) <= the last complete base.
  const std::int64_t last_complete_base = frames_received_ - 1 - TAPS_AFTER;
  const auto delay = static_cast<std::int64_t>(delay_);
  const std::int64_t end =
      delay + floor_divide((last_complete_base + 1) * phase_count_ - 1, input_step_) + 1;
  if (end <= next_output_)
    return;
  const std::size_t first_index = output.size();
  output.resize(first_index + static_cast<std::size_t>(end - next_output_));
  float* written = output.data() + first_index - next_output_;
  // Outputs L apart share a phase and so a kernel, their bases M frames apart: the outputs of
  // one kernel are formed together, eight at a time, so each kernel is read once per group; the
  // rest four at a time across kernels, in phase order.
  const std::int64_t phases = std::min(phase_count_, end - next_output_);
  LeftoverOutputs leftovers;
  for (std::int64_t first = next_output_; first < next_output_ + phases; ++first) {
    const std::int64_t position = (first - delay) * input_step_;
    const std::int64_t base = floor_divide(position, phase_count_);
    const float* kernel = phase_kernel(position - base * phase_count_);
    const float* samples = taps_from(base);
    const auto stride = static_cast<std::ptrdiff_t>(input_step_);
    std::int64_t j = first;
    std::array<float, 8> sums{};
    for (; j + 7 * phase_count_ < end; j += 8 * phase_count_, samples += 8 * stride) {
      dot_taps_8(samples, stride, kernel, sums);
      for (std::int64_t n = 0; n < 8; ++n)
        written[j + n * phase_count_] = sums[static_cast<std::size_t>(n)];
    }
    for (; j + phase_count_ < end; j += 2 * phase_count_, samples += 2 * stride)
      leftovers.add_pair(kernel, samples, samples + stride, written + j,
                         written + j + phase_count_);
    if (j < end)
      leftovers.add_single(kernel, samples, written + j);
  }
  leftovers.flush();
  next_output_ = end;
}

const float* SincResampler::phase_kernel(std::int64_t phase) const {
  return phase_kernels_.data() + static_cast<std::size_t>(phase) * SINC_LENGTH;
}

const float* SincResampler::taps_from(std::int64_t base) const {
  return history_.data() + (base - TAPS_BEFORE - history_start_);
}

float SincResampler::interpolate(double base, double fraction) const {
  const float* samples = taps_from(static_cast<std::int64_t>(base));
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

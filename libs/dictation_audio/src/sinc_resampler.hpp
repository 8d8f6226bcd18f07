#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace scrivan::dictation_audio {

inline constexpr std::size_t SINC_LENGTH = 256;
inline constexpr std::size_t SINC_OVERSAMPLING = 256;
inline constexpr std::size_t RESAMPLER_CHUNK_FRAMES = 1024;

// Cutoff as a fraction of the input's Nyquist frequency: 0.95 when up-sampling, 0.95 of the
// output's Nyquist frequency when down-sampling.
float sinc_cutoff(double ratio);

// Leading output samples that belong to the filter's start-up.
std::size_t resampler_output_delay(double ratio);

// At most this many distinct output phases get a kernel of their own (1 MiB of kernels).
inline constexpr std::size_t MAX_PHASE_KERNELS = 1024;

// Fixed-ratio, single-channel, band-limited sinc resampler working on fixed chunks. Output sample
// j is the windowed-sinc interpolation of the input at position (j - delay) / ratio, so the first
// `resampler_output_delay` outputs lead into the signal. Memory is fixed at creation.
class SincResampler {
 public:
  // `ratio` is output rate / input rate. When it is a fraction L / M with L at most
  // MAX_PHASE_KERNELS (16 kHz from any usual rate: 44.1 kHz is 160 / 441), each of the L output
  // phases gets its kernel, interpolated from the sinc table once, and every output is one dot
  // product; otherwise each output interpolates between two table rows.
  static std::expected<SincResampler, std::string> create(double ratio);
  // The same resampler, always interpolating between table rows.
  static std::expected<SincResampler, std::string> create_interpolating(double ratio);

  // Takes at most RESAMPLER_CHUNK_FRAMES frames (a shorter chunk is padded with zeros) and
  // appends the output samples it completes.
  std::expected<void, std::string> resample_chunk(std::span<const float> chunk,
                                                  std::vector<float>& output);

  // Pushes out the samples still held, as a chunk of zeros would.
  void flush(std::vector<float>& output);

  std::size_t output_delay() const { return delay_; }
  // Kernels precomputed, one per output phase; 0 when outputs interpolate the table.
  std::size_t phase_kernel_count() const { return phase_kernels_.size() / SINC_LENGTH; }

 private:
  SincResampler(double ratio, bool per_phase);

  void emit_completed(std::vector<float>& output);
  void emit_completed_by_phase(std::vector<float>& output);
  const float* phase_kernel(std::int64_t phase) const;
  float interpolate(double base, double fraction) const;
  const float* taps_from(std::int64_t base) const;

  double ratio_;
  std::size_t delay_;
  // Row p holds the 256 tap weights for a fractional position of p / 256; row 256 closes the
  // last interval for the linear interpolation.
  std::vector<float> table_;
  // With phase kernels: output j reads the input at ((j - delay) * input_step_) / phase_count_,
  // and row r of phase_kernels_ is the kernel at fraction r / phase_count_.
  std::int64_t phase_count_ = 0;
  std::int64_t input_step_ = 0;
  std::vector<float> phase_kernels_;
  // The last input frames the pending outputs still need, followed by the current chunk.
  std::vector<float> history_;
  // Absolute input index of history_[0]; negative while the filter starts up on zeros.
  std::int64_t history_start_;
  std::int64_t frames_received_ = 0;
  std::int64_t next_output_ = 0;
};

}  // namespace scrivan::dictation_audio

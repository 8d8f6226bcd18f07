// Converts one mono recording to 16 kHz with this library and with libsoxr's very-high-quality
// resampler, both given the same mono input, alternating the two in one run; at the usual
// microphone rates, 48 kHz and 44.1 kHz first. Prints each one's median time per recording and
// the median ratio (this library / libsoxr). Optional argument: repetitions (default 9).
#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../common/alternating.hpp"
#include "dictation_audio/audio.hpp"

namespace {

using scrivan::dictation_audio::Audio16kMono;
using scrivan::dictation_audio::TARGET_SAMPLE_RATE;

constexpr double RECORDING_SECONDS = 60.0;
constexpr std::uint32_t RATES[] = {48'000, 44'100, 32'000, 24'000, 22'050, 11'025, 8'000};

// A few tones under noise, so neither path sees trivial input.
std::vector<float> make_recording(std::uint32_t rate) {
  const auto frames = static_cast<std::size_t>(RECORDING_SECONDS * rate);
  std::vector<float> samples(frames);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0F, 0.02F);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const double t = static_cast<double>(frame) / rate;
    const double voice = 0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                         0.1 * std::sin(2.0 * std::numbers::pi * 3100.0 * t);
    samples[frame] = static_cast<float>(voice) + noise(random);
  }
  return samples;
}

void convert_with_dictation_audio(const std::vector<float>& mono, std::uint32_t rate) {
  auto audio = Audio16kMono::from_interleaved(mono, 1, rate);
  if (!audio) {
    std::fprintf(stderr, "conversion failed: %s\n", display_text(audio.error()).c_str());
    std::exit(1);
  }
  scrivan::bench::keep(audio->samples.data());
}

void convert_with_soxr_vhq(const std::vector<float>& mono, std::uint32_t rate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  const double ratio = static_cast<double>(TARGET_SAMPLE_RATE) / rate;
  std::vector<float> output(
      static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 1);
  std::size_t produced = 0;
  const soxr_error_t error =
      soxr_oneshot(rate, TARGET_SAMPLE_RATE, 1, mono.data(), mono.size(), nullptr, output.data(),
                   output.size(), &produced, &io, &quality, &runtime);
  if (error != nullptr) {
    std::fprintf(stderr, "soxr failed: %s\n", error);
    std::exit(1);
  }
  scrivan::bench::keep(output.data());
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 9;
  if (repetitions < 1) {
    std::fprintf(stderr, "usage: %s [repetitions]\n", argv[0]);
    return 1;
  }
  std::printf("%.0f s of mono audio to 16 kHz, this library (A) beside libsoxr VHQ (B)\n",
              RECORDING_SECONDS);
  for (const std::uint32_t rate : RATES) {
    const std::vector<float> mono = make_recording(rate);
    const auto result = scrivan::bench::compare_alternating(
        [&] { convert_with_dictation_audio(mono, rate); },
        [&] { convert_with_soxr_vhq(mono, rate); }, repetitions);
    scrivan::bench::print_comparison(std::to_string(rate) + " Hz", "dictation_audio", "soxr_vhq",
                                     result, 1.0, "ms", 1e-3, repetitions);
  }
  return 0;
}

// Converts five minutes of 48 kHz stereo (the longest dictation) to 16 kHz mono, once with this
// library and once with libsoxr's very-high-quality resampler after the same down-mix, and
// reports each one's real-time factor and the ratio of their times.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dictation_audio/audio.hpp"

namespace {

using scrivan::dictation_audio::Audio16kMono;

constexpr double RECORDING_SECONDS = 300.0;
constexpr std::uint32_t INPUT_RATE = 48000;
constexpr std::uint16_t CHANNELS = 2;
constexpr const char* OURS_NAME = "dictation_audio";
constexpr const char* SOXR_NAME = "soxr_vhq";

// A few tones under noise, different in each channel, so neither path sees trivial input.
std::vector<float> make_recording() {
  const auto frames = static_cast<std::size_t>(RECORDING_SECONDS * INPUT_RATE);
  std::vector<float> samples(frames * CHANNELS);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0F, 0.02F);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const double t = static_cast<double>(frame) / INPUT_RATE;
    const double voice = 0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                         0.1 * std::sin(2.0 * std::numbers::pi * 3100.0 * t);
    samples[frame * CHANNELS] = static_cast<float>(voice) + noise(random);
    samples[frame * CHANNELS + 1] = static_cast<float>(0.8 * voice) + noise(random);
  }
  return samples;
}

const std::vector<float>& recording() {
  static const std::vector<float> samples = make_recording();
  return samples;
}

void set_real_time_factor(benchmark::State& state) {
  state.counters["real_time_factor"] = benchmark::Counter(
      RECORDING_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void convert_with_dictation_audio(benchmark::State& state) {
  const std::vector<float>& input = recording();
  for (auto _ : state) {
    auto audio = Audio16kMono::from_interleaved(input, CHANNELS, INPUT_RATE);
    if (!audio) {
      state.SkipWithError(display_text(audio.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(audio->samples.data());
  }
  set_real_time_factor(state);
}

std::vector<float> down_mix(const std::vector<float>& interleaved) {
  std::vector<float> mono(interleaved.size() / CHANNELS);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    mono[frame] = (interleaved[frame * CHANNELS] + interleaved[frame * CHANNELS + 1]) / 2.0F;
  }
  return mono;
}

void convert_with_soxr_vhq(benchmark::State& state) {
  const std::vector<float>& input = recording();
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  const double output_rate = 16000.0;
  for (auto _ : state) {
    const std::vector<float> mono = down_mix(input);
    std::vector<float> output(
        static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) / 3.0)) + 1);
    std::size_t produced = 0;
    const soxr_error_t error =
        soxr_oneshot(INPUT_RATE, output_rate, 1, mono.data(), mono.size(), nullptr, output.data(),
                     output.size(), &produced, &io, &quality, &runtime);
    if (error != nullptr) {
      state.SkipWithError(error);
      return;
    }
    output.resize(produced);
    benchmark::DoNotOptimize(output.data());
  }
  set_real_time_factor(state);
}

BENCHMARK(convert_with_dictation_audio)
    ->Name(OURS_NAME)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(convert_with_soxr_vhq)->Name(SOXR_NAME)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the console report and remembers each benchmark's mean wall time per iteration.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        Total& total = totals_[run.run_name.function_name];
        total.seconds += run.real_accumulated_time;
        total.iterations += static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_comparison() const {
    const auto ours = totals_.find(OURS_NAME);
    const auto soxr = totals_.find(SOXR_NAME);
    if (ours == totals_.end() || soxr == totals_.end()) {
      return;
    }
    const double ours_seconds = ours->second.seconds / ours->second.iterations;
    const double soxr_seconds = soxr->second.seconds / soxr->second.iterations;
    std::printf("time ratio %s / %s: %.2f\n", OURS_NAME, SOXR_NAME, ours_seconds / soxr_seconds);
    std::printf("real-time factor %s: %.0fx, %s: %.0fx\n", OURS_NAME,
                RECORDING_SECONDS / ours_seconds, SOXR_NAME, RECORDING_SECONDS / soxr_seconds);
  }

 private:
  struct Total {
    double seconds = 0.0;
    double iterations = 0.0;
  };
  std::map<std::string, Total> totals_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_comparison();
  benchmark::Shutdown();
  return 0;
}

/*
 * Turns interleaved microphone samples into 16 kHz mono and words the failures. Input is validated
 * first, then either only down-mixed, when it already has the target rate, or fed through the sinc
 * resampler in chunks. The resampler's output starts late and ends in padding, so it is flushed,
 * then cut at the front, then cut to length, in that order. Failures travel back as AudioError
 * values.
 */
#include "dictation_audio/audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "sinc_resampler.hpp"

namespace scrivan::dictation_audio {
namespace {

// Merges one lambda per alternative into a single visitor; an AudioError reason without a matching
// handler fails to compile.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

std::unexpected<AudioError> fail(AudioError::Reason reason) {
  return std::unexpected(AudioError{std::move(reason)});
}

// Writes one mono sample per complete frame of `frames`.
void down_mix(std::span<const float> frames, std::uint16_t channels, std::span<float> mono) {
  const auto divisor = static_cast<float>(channels);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    const float* first = frames.data() + frame * channels;
    float sum = first[0];
    for (std::size_t channel = 1; channel < channels; ++channel) {
      sum += first[channel];
    }
    // Averaging instead of summing keeps the mix within the range of its input channels.
    mono[frame] = sum / divisor;
  }
}

std::vector<float> down_mix_all(std::span<const float> samples, std::uint16_t channels) {
  if (channels == 1) {
    return {samples.begin(), samples.end()};
  }
  // Integer division drops an incomplete last frame: 7 stereo samples give 3 mono samples.
  std::vector<float> mono(samples.size() / channels);
  down_mix(samples, channels, mono);
  return mono;
}

// Room for every sample the resampler emits before the delay and length trims, so the result
// never reallocates.
std::size_t resampled_capacity(std::size_t frames, double ratio) {
  // Two extra chunks of output cover the zero padding of a short last chunk and the silent chunk
  // that flush adds.
  const double tail = 2.0 * RESAMPLER_CHUNK_FRAMES * std::max(ratio, 1.0);
  return static_cast<std::size_t>(static_cast<double>(frames) * ratio + tail);
}

// Feeds the down-mixed frames chunk by chunk, so working memory stays one chunk whatever the
// recording's length.
std::expected<std::vector<float>, AudioError> resample_to_target(std::span<const float> samples,
                                                                 std::uint16_t channels,
                                                                 std::uint32_t sample_rate) {
  const double ratio = static_cast<double>(TARGET_SAMPLE_RATE) / static_cast<double>(sample_rate);
  auto resampler = SincResampler::create(ratio);
  if (!resampler) {
    return fail(AudioError::ResampleFailed{resampler.error()});
  }
  const std::size_t frames = samples.size() / channels;
  std::vector<float> output;
  output.reserve(resampled_capacity(frames, ratio));
  std::array<float, RESAMPLER_CHUNK_FRAMES> mono{};
  for (std::size_t first = 0; first < frames; first += RESAMPLER_CHUNK_FRAMES) {
    const std::size_t count = std::min(RESAMPLER_CHUNK_FRAMES, frames - first);
    std::span<const float> chunk = samples.subspan(first * channels, count * channels);
    // Mono input is passed on as a view of the caller's samples; only multichannel input needs the
    // scratch array.
    if (channels > 1) {
      down_mix(chunk, channels, std::span(mono).first(count));
      chunk = std::span(mono).first(count);
    }
    if (auto fed = resampler->resample_chunk(chunk, output); !fed) {
      return fail(AudioError::ResampleFailed{std::move(fed.error())});
    }
  }
  // An output needs input frames after its position, so the last ones appear only once silence has
  // been pushed through behind the recording.
  resampler->flush(output);
  const std::size_t delay = resampler->output_delay();
  // Drops the filter's lead-in so that the result starts with the recording. From 48 kHz the ratio
  // is 1/3 and the delay 128 / 3, cut to 42 samples. Trimming the length first would lose that
  // many samples from the end.
  if (output.size() > delay) {
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(delay));
  }
  const auto target = static_cast<std::size_t>(std::round(static_cast<double>(frames) * ratio));
  if (output.size() > target) {
    output.resize(target);
  }
  return output;
}

}  // namespace

std::string display_text(const AudioError& error) {
  return std::visit(
      Overloaded{
          [](const AudioError::ZeroChannels&) -> std::string {
            return "microphone reported zero channels";
          },
          [](const AudioError::UnsupportedSampleRate& failure) {
            return "microphone reported an unusable sample rate (" + std::to_string(failure.rate) +
                   " Hz)";
          },
          [](const AudioError::NoAudio&) -> std::string { return "no audio captured"; },
          [](const AudioError::ResampleFailed& failure) {
            return "audio resample failed: " + failure.text;
          },
      },
      error.reason);
}

std::expected<Audio16kMono, AudioError> Audio16kMono::from_interleaved(
    std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate) {
  if (channels == 0) {
    return fail(AudioError::ZeroChannels{});
  }
  // These limits keep the ratio between 1/24 and 4, well inside what the resampler accepts.
  if (sample_rate < MIN_SAMPLE_RATE || sample_rate > MAX_SAMPLE_RATE) {
    return fail(AudioError::UnsupportedSampleRate{sample_rate});
  }
  // Also catches input shorter than one frame; the division relies on the zero-channel check
  // above.
  if (samples.size() / channels == 0) {
    return fail(AudioError::NoAudio{});
  }
  if (sample_rate == TARGET_SAMPLE_RATE) {
    return Audio16kMono{down_mix_all(samples, channels)};
  }
  auto mono = resample_to_target(samples, channels, sample_rate);
  if (!mono) {
    return std::unexpected(std::move(mono.error()));
  }
  // A very short recording can round to nothing: one frame at 48 kHz gives a target length of
  // round(0.33) = 0.
  if (mono->empty()) {
    return fail(AudioError::NoAudio{});
  }
  return Audio16kMono{std::move(*mono)};
}

}  // namespace scrivan::dictation_audio

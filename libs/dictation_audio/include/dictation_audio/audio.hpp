#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace scrivan::dictation_audio {

// The speech model's input rate; input already at this rate is not resampled.
inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16'000;
inline constexpr std::uint32_t MIN_SAMPLE_RATE = 4'000;
inline constexpr std::uint32_t MAX_SAMPLE_RATE = 384'000;

// 30 ms at 16 kHz.
inline constexpr std::size_t RMS_WINDOW_SAMPLES = 480;
inline constexpr float SILENCE_RMS_THRESHOLD = 0.01F;
inline constexpr float QUIET_RMS_THRESHOLD = 0.03F;

// Why a recording could not be turned into 16 kHz mono.
struct AudioError {
  struct ZeroChannels {
    bool operator==(const ZeroChannels&) const = default;
  };
  struct UnsupportedSampleRate {
    std::uint32_t rate = 0;
    bool operator==(const UnsupportedSampleRate&) const = default;
  };
  struct NoAudio {
    bool operator==(const NoAudio&) const = default;
  };
  struct ResampleFailed {
    std::string text;
    bool operator==(const ResampleFailed&) const = default;
  };

  using Reason = std::variant<ZeroChannels, UnsupportedSampleRate, NoAudio, ResampleFailed>;

  Reason reason;

  bool operator==(const AudioError&) const = default;
};

// The failure message shown to the user, e.g. "no audio captured".
std::string display_text(const AudioError& error);

// Mono 32-bit float audio at TARGET_SAMPLE_RATE, the form the speech model takes.
struct Audio16kMono {
  std::vector<float> samples;

  // Down-mixes interleaved samples to mono and resamples them to 16 kHz. The result is never
  // empty. Thread-safe: pure computation on the caller's thread.
  static std::expected<Audio16kMono, AudioError> from_interleaved(std::span<const float> samples,
                                                                  std::uint16_t channels,
                                                                  std::uint32_t sample_rate);

  // True when no 30 ms window reaches SILENCE_RMS_THRESHOLD (and for no samples at all).
  bool is_silence() const;
  // True when no 30 ms window reaches QUIET_RMS_THRESHOLD (and for no samples at all).
  bool is_quiet() const;
};

}  // namespace scrivan::dictation_audio

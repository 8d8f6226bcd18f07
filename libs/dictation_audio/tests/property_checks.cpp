/*
 * Decodes raw bytes into inputs for the transcript and audio functions and reports the first
 * broken rule as text. The transcript check splits the bytes into segments, tests each alone and
 * then tests the line cleaned from all of them. The conversion check reads a header and samples,
 * works out for itself which error or output length is due, and compares the real result with
 * that.
 */
#include "property_checks.hpp"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "dictation_audio/audio.hpp"
#include "dictation_audio/transcript.hpp"

namespace scrivan::dictation_audio {
namespace {

// The list starts with one empty string and each NUL opens another, so the result is never empty.
// The bytes a, NUL, NUL, b give three segments: "a", "" and "b". Other bytes are kept as they are,
// even when they are not valid UTF-8.
std::vector<std::string> split_segments(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> segments(1);
  for (const std::uint8_t byte : bytes) {
    if (byte == 0) {
      segments.emplace_back();
    } else {
      segments.back().push_back(static_cast<char>(byte));
    }
  }
  return segments;
}

std::optional<std::string> check_segment(const std::string& segment) {
  if (collapse_whitespace(collapse_whitespace(segment)) != collapse_whitespace(segment)) {
    return "collapse_whitespace is not idempotent";
  }
  if (strip_inline_annotations(segment).size() > segment.size()) {
    return "strip_inline_annotations lengthened its text";
  }
  // clean_transcript takes a sequence of segments, so the one segment is wrapped in an array.
  const std::string one[] = {segment};
  if (is_only_markers(segment) && clean_transcript(one).has_value()) {
    return "a marker-only segment was typed";
  }
  if (is_degenerate_hallucination(segment) && normalise_phrase(segment).empty()) {
    return "filler found in a text without words";
  }
  return std::nullopt;
}

// Copies instead of casting the pointer, because the offset need not be aligned for Value. The
// caller must make sure that at + sizeof(Value) stays within the bytes.
template <class Value>
Value read_value(std::span<const std::uint8_t> bytes, std::size_t at) {
  Value value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// What from_interleaved must give: the error, or the exact output length.
struct Outcome {
  std::optional<AudioError> error;
  std::size_t length = 0;
};

// The order of the tests is part of what is expected: zero channels wins over a bad rate, and a
// bad rate wins over missing audio. Testing channels first also keeps the division below from
// dividing by zero.
Outcome expected_outcome(std::size_t sample_count, std::uint16_t channels, std::uint32_t rate) {
  if (channels == 0) {
    return {AudioError{AudioError::ZeroChannels{}}};
  }
  if (rate < MIN_SAMPLE_RATE || rate > MAX_SAMPLE_RATE) {
    return {AudioError{AudioError::UnsupportedSampleRate{rate}}};
  }
  // An incomplete last frame is dropped: 7 samples in 2 channels make 3 frames.
  const std::size_t frames = sample_count / channels;
  // Rounds to the nearest sample: 100 frames at 44,100 Hz give 36.28, so 36. One frame at 48,000
  // Hz gives 0.33, so 0, which is reported as NoAudio although a sample was there.
  const std::size_t length =
      rate == TARGET_SAMPLE_RATE
          ? frames
          : static_cast<std::size_t>(
                std::round(static_cast<double>(frames) * (16000.0 / static_cast<double>(rate))));
  if (length == 0) {
    return {AudioError{AudioError::NoAudio{}}};
  }
  return {std::nullopt, length};
}

}  // namespace

std::optional<std::string> check_transcript_properties(std::span<const std::uint8_t> bytes) {
  const std::vector<std::string> segments = split_segments(bytes);
  for (const std::string& segment : segments) {
    if (auto broken = check_segment(segment)) {
      return broken;
    }
  }
  const std::optional<std::string> cleaned = clean_transcript(segments);
  // No line at all is a valid outcome; a line that is present must have text and already be
  // collapsed.
  if (cleaned && (cleaned->empty() || collapse_whitespace(*cleaned) != *cleaned)) {
    return "clean_transcript gave an empty or uncollapsed line";
  }
  if (cleaned) {
    (void)is_degenerate_hallucination(*cleaned);
  }
  return std::nullopt;
}

std::optional<std::string> check_conversion_properties(std::span<const std::uint8_t> bytes) {
  // Summing the field sizes gives 6 bytes, without the padding a struct of both fields could have.
  constexpr std::size_t header = sizeof(std::uint16_t) + sizeof(std::uint32_t);
  if (bytes.size() < header) {
    return std::nullopt;
  }
  const auto channels = read_value<std::uint16_t>(bytes, 0);
  const auto rate = read_value<std::uint32_t>(bytes, sizeof(std::uint16_t));
  // Up to three leftover bytes are ignored: 17 bytes leave 11 after the header, which make 2
  // samples.
  std::vector<float> samples((bytes.size() - header) / sizeof(float));
  // An empty vector may return a null data pointer, which memcpy does not accept even for zero
  // bytes.
  if (!samples.empty()) {
    std::memcpy(samples.data(), bytes.data() + header, samples.size() * sizeof(float));
  }

  const auto result = Audio16kMono::from_interleaved(samples, channels, rate);
  const Outcome expected = expected_outcome(samples.size(), channels, rate);
  if (expected.error) {
    if (result.has_value() || result.error() != *expected.error) {
      return "from_interleaved did not fail with " + display_text(*expected.error);
    }
    return std::nullopt;
  }
  if (!result) {
    return "from_interleaved failed unexpectedly: " + display_text(result.error());
  }
  if (result->samples.size() != expected.length) {
    return "from_interleaved gave " + std::to_string(result->samples.size()) +
           " samples instead of " + std::to_string(expected.length);
  }
  // Compares bits, not values, so an unchanged NaN passes and a flipped sign of zero is noticed.
  // The length check above has to come first: it proves that the result holds as many samples as
  // are compared here.
  if (channels == 1 && rate == TARGET_SAMPLE_RATE &&
      std::memcmp(result->samples.data(), samples.data(), samples.size() * sizeof(float)) != 0) {
    return "mono audio at the target rate was changed";
  }
  (void)result->is_silence();
  (void)result->is_quiet();
  return std::nullopt;
}

}  // namespace scrivan::dictation_audio

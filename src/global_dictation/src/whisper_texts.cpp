/*
 * Turns failures around whisper.cpp calls into the sentences shown to the user. Result codes map
 * straight to fixed texts, while the two string checks return nothing when the input is acceptable
 * and a text with a byte index when it is not. The UTF-8 check walks the string one sequence at a
 * time and stops at the first fault, so later faults go unreported.
 */
#include "whisper_texts.hpp"

#include <cstdint>

namespace scrivan::global_dictation {
namespace {

// Where the first invalid sequence starts and how many bytes it spans (none: the text ends
// inside a sequence that was valid so far).
struct Utf8Fault {
  std::size_t index = 0;
  std::optional<std::size_t> length;
};

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The allowed range of the byte after a lead byte, which rules out overlong forms, surrogates
// and values above U+10FFFF.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

// Returns 0 for bytes that cannot start a sequence: continuation bytes 0x80 to 0xBF, the leads
// 0xC0 and 0xC1, which could only form overlong encodings, and everything from 0xF5 up.
std::size_t sequence_width(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

std::optional<Utf8Fault> first_utf8_fault(std::string_view text) {
  const auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t width = sequence_width(byte_at(at));
    if (width == 0) {
      return Utf8Fault{at, 1};
    }
    for (std::size_t offset = 1; offset < width; ++offset) {
      // Running out of text counts as truncation only if the bytes before the end were valid: E2
      // 82 at the end gives index 0 without a length, but E2 28 gives length 1.
      if (at + offset >= text.size()) {
        return Utf8Fault{at, std::nullopt};
      }
      const auto byte = byte_at(at + offset);
      const auto [low, high] = offset == 1 ? second_byte_range(byte_at(at))
                                           : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
      if (byte < low || byte > high || !is_continuation(byte)) {
        // The offset equals the number of good bytes before the bad one, so E2 82 41 reports
        // length 2 and excludes the 41.
        return Utf8Fault{at, offset};
      }
    }
    at += width;
  }
  return std::nullopt;
}

}  // namespace

std::string full_failure_text(int code) {
  switch (code) {
    case -1:
      return "Failed to calculate the spectrogram for some reason.";
    case 7:
      return "Failed to run the encoder.";
    case 8:
      return "Failed to run the decoder.";
    default:
      return "Generic whisper error. Varies depending on the function. Error code: " +
             std::to_string(code);
  }
}

std::optional<std::string> utf8_failure_text(std::string_view text) {
  const auto fault = first_utf8_fault(text);
  if (!fault) {
    return std::nullopt;
  }
  std::string message =
      "Invalid UTF-8 detected in a string from Whisper. Index: " + std::to_string(fault->index);
  if (fault->length) {
    message += ", Length: " + std::to_string(*fault->length);
  }
  return message + ".";
}

std::optional<std::string> null_byte_failure_text(std::string_view path) {
  // The view carries its own length, so a zero byte in the middle is found instead of ending the
  // search.
  const auto at = path.find('\0');
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  return "A null byte was detected in a user-provided string. Index: " + std::to_string(at);
}

}  // namespace scrivan::global_dictation

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace scrivan::dictation_audio {

// Each check runs the functions on input decoded from arbitrary bytes and returns a description
// of the first property that does not hold, or nothing.

// Bytes are segment texts separated by NUL bytes.
std::optional<std::string> check_transcript_properties(std::span<const std::uint8_t> bytes);

// Bytes are a 16-bit channel count, a 32-bit rate and then raw 32-bit float samples, all in the
// machine's byte order.
std::optional<std::string> check_conversion_properties(std::span<const std::uint8_t> bytes);

}  // namespace scrivan::dictation_audio

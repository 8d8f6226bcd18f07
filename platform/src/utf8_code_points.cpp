/*
 * Decodes UTF-8 strictly into code points: each lead byte sets the length, the first bits and the
 * smallest value allowed, and one bad sequence voids the whole result. Empty text gives an empty
 * string.
 */
#include "utf8_code_points.hpp"

namespace scrivan::platform {
namespace {

struct Lead {
  int continuation_bytes;
  char32_t initial_bits;
  char32_t smallest;
};

std::optional<Lead> classify_lead(unsigned char byte) {
  if (byte < 0x80) {
    return Lead{0, byte, 0};
  }
  if ((byte & 0xE0) == 0xC0) {
    return Lead{1, static_cast<char32_t>(byte & 0x1F), 0x80};
  }
  if ((byte & 0xF0) == 0xE0) {
    return Lead{2, static_cast<char32_t>(byte & 0x0F), 0x800};
  }
  if ((byte & 0xF8) == 0xF0) {
    return Lead{3, static_cast<char32_t>(byte & 0x07), 0x10000};
  }
  // Stray continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up start no character.
  return std::nullopt;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string code_points;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = classify_lead(static_cast<unsigned char>(text[at]));
    const std::size_t remaining = text.size() - at;
    if (!lead || remaining < 1 + static_cast<std::size_t>(lead->continuation_bytes)) {
      return std::nullopt;
    }
    char32_t value = lead->initial_bits;
    for (int extra = 1; extra <= lead->continuation_bytes; ++extra) {
      const auto byte = static_cast<unsigned char>(text[at + static_cast<std::size_t>(extra)]);
      if ((byte & 0xC0) != 0x80) {
        return std::nullopt;
      }
      // Each byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
      value = (value << 6) | (byte & 0x3F);
    }
    // Refuses overlong forms, such as C0 80, whose value 0 is below 0x80, as well as surrogates
    // and values past the Unicode range.
    if (value < lead->smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return std::nullopt;
    }
    code_points.push_back(value);
    at += 1 + static_cast<std::size_t>(lead->continuation_bytes);
  }
  return code_points;
}

}  // namespace scrivan::platform

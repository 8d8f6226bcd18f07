#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivan::dictation_audio {

// One character of a UTF-8 text: its code point and its bytes [begin, end). An ill-formed
// sequence is one character with a negative code point, which is neither whitespace nor
// alphanumeric and is copied through unchanged.
struct CodePoint {
  std::int32_t value;
  std::size_t begin;
  std::size_t end;
};

CodePoint code_point_at(std::string_view text, std::size_t begin);

template <class Visitor>
void for_each_code_point(std::string_view text, Visitor&& visit) {
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint point = code_point_at(text, at);
    visit(point);
    at = point.end;
  }
}

// Unicode White_Space.
bool is_white_space(std::int32_t code_point);
// Unicode Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(std::int32_t code_point);

std::string_view trim_white_space(std::string_view text);
// Pieces between runs of whitespace; no empty pieces.
std::vector<std::string_view> split_at_white_space(std::string_view text);
// Unicode default full lower-casing of the whole text (final sigma included).
std::string lower_case(std::string_view text);

}  // namespace scrivan::dictation_audio

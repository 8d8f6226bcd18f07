/*
 * Gives UTF-8 text handling on top of ICU: decoding, character classes, trimming, splitting and
 * lower-casing. Trimming and splitting walk the text through for_each_code_point, which calls
 * code_point_at and jumps to the end it reports, so cuts fall only between characters. Their
 * results are views into the caller's text and must not outlive it.
 */
#include "unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace scrivan::dictation_audio {

CodePoint code_point_at(std::string_view text, std::size_t begin) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t end = begin;
  UChar32 value = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  // Moves end past the character and sets value: the bytes C3 A9 at 0 give value E9 and end 2.
  // Ill-formed input gives a negative value but still advances, so walking loops terminate. begin
  // must be below text.size().
  U8_NEXT(bytes, end, text.size(), value);
#pragma GCC diagnostic pop
  return {value, begin, end};
}

bool is_white_space(std::int32_t code_point) {
  return code_point >= 0 && u_isUWhiteSpace(code_point);
}

bool is_alphanumeric(std::int32_t code_point) {
  if (code_point < 0) {
    return false;
  }
  // Decimal digits such as "7" are not Alphabetic, so the number categories need their own test
  // below.
  if (u_isUAlphabetic(code_point)) {
    return true;
  }
  const auto category = static_cast<UCharCategory>(u_charType(code_point));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for_each_code_point(text, [&](const CodePoint& point) {
    if (!is_white_space(point.value)) {
      first = std::min(first, point.begin);
      last = point.end;
    }
  });
  return first < last ? text.substr(first, last - first) : std::string_view{};
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_begin = 0;
  bool in_piece = false;
  for_each_code_point(text, [&](const CodePoint& point) {
    const bool blank = is_white_space(point.value);
    // Only the first blank after a piece closes it; further blanks find in_piece false and add
    // nothing.
    if (blank && in_piece) {
      pieces.push_back(text.substr(piece_begin, point.begin - piece_begin));
    } else if (!blank && !in_piece) {
      piece_begin = point.begin;
    }
    in_piece = !blank;
  });
  if (in_piece) {
    pieces.push_back(text.substr(piece_begin));
  }
  return pieces;
}

std::string lower_case(std::string_view text) {
  // ICU measures texts in 32-bit lengths; nothing near that size comes out of a transcription.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::string(text);
  }
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered, static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The root locale gives the default mapping, independent of the user's language settings.
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
  // If ICU reports an error, the text comes back with its case unchanged instead of partly
  // converted.
  return U_SUCCESS(status) ? lowered : std::string(text);
}

}  // namespace scrivan::dictation_audio

/*
 * Percent-encodes and decodes bytes, and repairs malformed UTF-8. Encoding asks in_encode_set
 * about each byte, so a multi-byte character comes out as one escape per byte. The UTF-8 functions
 * share one reader that reports how many bytes to take and whether they are well formed. Nothing
 * here keeps state between calls.
 */
#include "percent_encoding.hpp"

#include <string_view>

namespace scrivan::url::detail {
namespace {

// The path, userinfo and component sets build on this one, so a byte added here is encoded in
// those as well.
bool in_query_set(unsigned char b) {
  return b < 0x20 || b > 0x7E || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

struct Utf8Sequence {
  std::size_t length;  // bytes taken: the whole sequence, or its maximal ill-formed prefix
  bool valid;
};

// Reads one UTF-8 sequence at the start of a non-empty `s`, the way a UTF-8 decoder does.
Utf8Sequence read_utf8_sequence(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80)
    return {1, true};
  std::size_t needed = 0;
  // Bounds for the next continuation byte. Some lead bytes narrow them for the second byte, which
  // rules out overlong forms, surrogates and values above 0x10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    if (b0 == 0xE0)
      low = 0xA0;
    if (b0 == 0xED)
      high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0)
      low = 0x90;
    if (b0 == 0xF4)
      high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    // Input cut short: E2 82 alone gives length 2 and invalid, so the whole prefix is taken as one
    // error.
    if (i >= s.size())
      return {i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < low || b > high)
      return {i, false};
    // The narrowed range applies to the second byte only.
    low = 0x80;
    high = 0xBF;
  }
  return {needed + 1, true};
}

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Component is the one set holding the percent sign; under the others an escape already in the
// input passes unchanged.
bool in_encode_set(unsigned char b, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return b < 0x20 || b > 0x7E;
    case EncodeSet::Fragment:
      return b < 0x20 || b > 0x7E || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
      return in_query_set(b);
    case EncodeSet::SpecialQuery:
      return in_query_set(b) || b == '\'';
    case EncodeSet::Path:
      return in_path_set(b);
    case EncodeSet::Userinfo:
      return in_userinfo_set(b);
    case EncodeSet::Component:
      return in_userinfo_set(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
  }
  // Reached only by a value outside the enumerators, for which every byte is encoded.
  return true;
}

void percent_encode_byte(unsigned char b, EncodeSet set, std::string& out) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  if (!in_encode_set(b, set)) {
    out.push_back(static_cast<char>(b));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    percent_encode_byte(static_cast<unsigned char>(c), set, out);
  return out;
}

// Decodes "%41" to 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after it
// is copied as it is, and the result need not be valid UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace scrivan::url::detail

namespace scrivan::url {

// Puts one replacement in place of each ill-formed prefix. E0 80 yields two, since 80 is out of
// range after E0 and is then read again on its own.
std::string to_valid_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  while (!input.empty()) {
    const detail::Utf8Sequence sequence = detail::read_utf8_sequence(input);
    if (sequence.valid) {
      out.append(input.substr(0, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    input.remove_prefix(sequence.length);
  }
  return out;
}

// Copies the internal result into the public type. The text must not be empty, as its first byte
// is read unconditionally.
Utf8Sequence next_utf8_sequence(std::string_view text) {
  const detail::Utf8Sequence sequence = detail::read_utf8_sequence(text);
  return {sequence.length, sequence.valid};
}

}  // namespace scrivan::url

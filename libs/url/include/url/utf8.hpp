// UTF-8 repair as the URL standard's decoding does it, for callers that must pass text on as
// valid UTF-8 (JSON, for one).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivan::url {

// Replaces every ill-formed UTF-8 sequence (its longest well-begun prefix) with U+FFFD, as
// decoding and re-encoding would.
std::string to_valid_utf8(std::string_view input);

// The UTF-8 sequence at the start of a non-empty text: its length and whether it is well formed.
// An ill-formed sequence is its longest well-begun prefix (at least one byte).
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence next_utf8_sequence(std::string_view text);

}  // namespace scrivan::url

// UTF-8 repair as the URL standard's decoding does it, for callers that must pass text on as
// valid UTF-8 (JSON, for one).
#pragma once

#include <string>
#include <string_view>

namespace scrivan::url {

// Replaces every ill-formed UTF-8 sequence (its longest well-begun prefix) with U+FFFD, as
// decoding and re-encoding would.
std::string to_valid_utf8(std::string_view input);

}  // namespace scrivan::url

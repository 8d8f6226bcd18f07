// UTF-8 decoding for the keyboard synthesizer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivan::platform {

// The code points of a valid UTF-8 text; nothing for invalid input (overlong forms, surrogates,
// values above U+10FFFF, truncated sequences).
std::optional<std::u32string> decode_utf8(std::string_view text);

}  // namespace scrivan::platform

// The display texts of whisper.cpp failures as transcription reports them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivan::global_dictation {

inline constexpr std::string_view no_context_text = "Failed to create a new whisper context.";
inline constexpr std::string_view null_segment_text = "Whisper returned a null pointer.";

// The text for a non-zero result of whisper_full_with_state.
std::string full_failure_text(int code);

// Nothing for valid UTF-8; otherwise the text naming the first invalid sequence ("... Index: {},
// Length: {}." or, when the text ends inside a sequence, "... Index: {}.").
std::optional<std::string> utf8_failure_text(std::string_view text);

// Nothing for a path without a zero byte; otherwise the text naming its position.
std::optional<std::string> null_byte_failure_text(std::string_view path);

}  // namespace scrivan::global_dictation

#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace scrivan::dictation_audio {

// Span delimiters, in the order of the rewriting passes.
inline constexpr std::array<std::pair<char, char>, 3> MARKER_PAIRS{{
    {'[', ']'},
    {'(', ')'},
    {'*', '*'},
}};

// Words that mark a non-speech annotation such as "[Music]"; any word ending in "ing" counts too.
inline constexpr std::array<std::string_view, 26> SOUND_WORDS{
    "sigh",     "wind",      "beep",      "blank",      "audio",          "music",    "noise",
    "pause",    "cough",     "sighs",     "laugh",      "birds",          "silent",   "static",
    "coughs",   "breath",    "laughs",    "silence",    "chatter",        "applause", "breathes",
    "laughter", "inaudible", "footsteps", "indistinct", "unintelligible",
};

// Filler a speech model produces on near-silent audio, in normalised form.
inline constexpr std::array<std::string_view, 15> HALLUCINATION_PHRASES{
    "you",
    "thank you",
    "thanks",
    "thank you very much",
    "thanks for watching",
    "thank you for watching",
    "bye",
    "goodbye",
    "okay",
    "ok",
    "so",
    "oh",
    "yeah",
    "music",
    "subtitles by the amaraorg community",
};

// The one line to type for the segment texts of one transcription, or nothing when no speech is
// left. All functions here are pure and safe on any thread; texts are UTF-8.
std::optional<std::string> clean_transcript(std::span<const std::string> segments);

// True when the text is nothing but closed bracketed or starred spans and whitespace.
bool is_only_markers(std::string_view text);

// The text with every span whose inner text is a sound or tag annotation replaced by one space.
std::string strip_inline_annotations(std::string_view text);

// Comparison form: punctuation removed, whitespace collapsed, lower-cased.
std::string normalise_phrase(std::string_view text);

// The whitespace-separated pieces of the text joined by single spaces.
std::string collapse_whitespace(std::string_view text);

// True when every sentence of the text is a known filler phrase or a repetition of one.
bool is_degenerate_hallucination(std::string_view text);

}  // namespace scrivan::dictation_audio

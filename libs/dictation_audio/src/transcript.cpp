/*
 * Turns raw transcription segments into plain dictated text, and recognises text that is nothing
 * but known filler phrases. clean_transcript drops segments made up of marked spans alone, blanks
 * the sound annotations inside the others and joins what is left with single spaces.
 * is_degenerate_hallucination works separately: it splits a text into sentences, normalises each
 * one and looks it up, also as a repeated phrase. Many helpers return views into their argument,
 * so that string must outlive the result. Nothing is kept between calls.
 */
#include "dictation_audio/transcript.hpp"

#include <algorithm>
#include <vector>

#include "unicode_text.hpp"

namespace scrivan::dictation_audio {
namespace {

// One left-to-right pass over the spans of one marker pair. A span runs from an open character to
// the first close character after it; `replace_span(inner)` decides whether it becomes one space.
// An unclosed open character ends the pass with the rest copied unchanged.
template <class ReplaceSpan>
std::string rewrite_spans(std::string_view text, char open, char close, ReplaceSpan replace_span) {
  std::string rewritten;
  rewritten.reserve(text.size());
  std::size_t scan = 0;
  while (true) {
    const std::size_t open_at = text.find(open, scan);
    const std::size_t close_at =
        open_at == std::string_view::npos ? open_at : text.find(close, open_at + 1);
    if (close_at == std::string_view::npos) {
      rewritten.append(text.substr(scan));
      return rewritten;
    }
    if (replace_span(text.substr(open_at + 1, close_at - open_at - 1))) {
      rewritten.append(text.substr(scan, open_at - scan));
      rewritten.push_back(' ');
    } else {
      rewritten.append(text.substr(scan, close_at + 1 - scan));
    }
    // Scanning resumes after the close character even when the span was kept, so an open character
    // inside a kept span never starts a span of its own.
    scan = close_at + 1;
  }
}

template <class ReplaceSpan>
std::string rewrite_all_marker_pairs(std::string_view text, ReplaceSpan replace_span) {
  std::string rewritten(text);
  for (const auto& [open, close] : MARKER_PAIRS) {
    // Each pair works on the result of the pair before. The view passed in stays valid because the
    // new string is complete before it replaces the old one.
    rewritten = rewrite_spans(rewritten, open, close, replace_span);
  }
  return rewritten;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_capital(std::int32_t c) {
  return c >= 'A' && c <= 'Z';
}

// Tags such as "BLANK_AUDIO" or "NO SPEECH": capitals, underscores and whitespace only.
bool is_tag(std::string_view text) {
  bool has_capital = false;
  bool only_tag_characters = true;
  for_each_code_point(text, [&](const CodePoint& point) {
    has_capital = has_capital || is_ascii_capital(point.value);
    only_tag_characters =
        only_tag_characters &&
        (is_ascii_capital(point.value) || point.value == '_' || is_white_space(point.value));
  });
  return has_capital && only_tag_characters;
}

std::string_view strip_non_alphanumeric_ends(std::string_view piece) {
  std::size_t first = piece.size();
  std::size_t last = 0;
  // The starting values are crossed, first at the end and last at zero, so a piece without a
  // letter or digit fails first < last and gives an empty view. Inner punctuation survives:
  // "(don't)" gives "don't".
  for_each_code_point(piece, [&](const CodePoint& point) {
    if (is_alphanumeric(point.value)) {
      first = std::min(first, point.begin);
      last = point.end;
    }
  });
  return first < last ? piece.substr(first, last - first) : std::string_view{};
}

bool is_sound_word(std::string_view word) {
  return word.ends_with("ing") || std::ranges::find(SOUND_WORDS, word) != SOUND_WORDS.end();
}

std::vector<std::string> annotation_words(std::string_view text) {
  std::vector<std::string> words;
  for (const std::string_view piece : split_at_white_space(text)) {
    std::string word = lower_case(strip_non_alphanumeric_ends(piece));
    if (!word.empty()) {
      words.push_back(std::move(word));
    }
  }
  return words;
}

// A sound or tag annotation rather than speech: "[BLANK_AUDIO]", "(laughs)", "[ Music ]".
bool is_annotation(std::string_view inner) {
  const std::string_view trimmed = trim_white_space(inner);
  if (trimmed.empty()) {
    return true;
  }
  // A digit marks content worth keeping. This must be asked before the word test, where "3 people
  // talking" would pass as a sound because of its last word.
  if (std::ranges::any_of(trimmed, is_ascii_digit)) {
    return false;
  }
  if (is_tag(trimmed)) {
    return true;
  }
  const std::vector<std::string> words = annotation_words(trimmed);
  // Length separates a description from a bracketed sentence: "he is singing" has three words, one
  // ending in "ing", and counts as a sound, while "he is singing loudly" has four and stays.
  return !words.empty() && words.size() <= 3 && std::ranges::any_of(words, is_sound_word);
}

std::string join(const std::vector<std::string_view>& pieces, char separator) {
  std::string joined;
  for (std::size_t at = 0; at < pieces.size(); ++at) {
    if (at > 0) {
      joined.push_back(separator);
    }
    joined.append(pieces[at]);
  }
  return joined;
}

std::vector<std::string_view> split_at_spaces(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find(' ', begin), text.size());
    if (end > begin) {
      words.push_back(text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return words;
}

// True when the phrase is two or more whole copies of the known phrase, word by word.
bool is_repetition_of(std::string_view phrase, std::string_view known) {
  const std::vector<std::string_view> words = split_at_spaces(phrase);
  const std::vector<std::string_view> known_words = split_at_spaces(known);
  // An equal count would be a single copy, which is_filler looks up directly. For a known phrase
  // of two words, four or six words are compared, three or five are not.
  if (known_words.empty() || words.size() <= known_words.size() ||
      words.size() % known_words.size() != 0) {
    return false;
  }
  for (std::size_t at = 0; at < words.size(); at += known_words.size()) {
    if (!std::equal(known_words.begin(), known_words.end(), words.begin() + at)) {
      return false;
    }
  }
  return true;
}

// An entry of HALLUCINATION_PHRASES can match only if it is written the way normalise_phrase
// leaves text: lower case, no punctuation, single spaces.
bool is_filler(std::string_view phrase) {
  return std::ranges::find(HALLUCINATION_PHRASES, phrase) != HALLUCINATION_PHRASES.end() ||
         std::ranges::any_of(HALLUCINATION_PHRASES, [&](std::string_view known) {
           return is_repetition_of(phrase, known);
         });
}

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> sentences;
  std::size_t begin = 0;
  for (std::size_t end = text.find_first_of(".!?"); end != std::string_view::npos;
       end = text.find_first_of(".!?", begin)) {
    sentences.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  // The rest after the last terminator counts too, even when empty, so there is at least one
  // element. "Hi..." gives "Hi" and three empty pieces, which the caller skips.
  sentences.push_back(text.substr(begin));
  return sentences;
}

}  // namespace

bool is_only_markers(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    return true;
  }
  const std::string rewritten =
      rewrite_all_marker_pairs(trimmed, [](std::string_view) { return true; });
  return trim_white_space(rewritten).empty();
}

std::string strip_inline_annotations(std::string_view text) {
  return rewrite_all_marker_pairs(text, is_annotation);
}

std::string collapse_whitespace(std::string_view text) {
  return join(split_at_white_space(text), ' ');
}

std::string normalise_phrase(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for_each_code_point(text, [&](const CodePoint& point) {
    if (is_alphanumeric(point.value) || is_white_space(point.value)) {
      kept.append(text.substr(point.begin, point.end - point.begin));
    }
  });
  // Dropping characters can leave neighbouring blanks, as in "well - yes", so whitespace is
  // collapsed afterwards. An apostrophe leaves no gap: "don't" becomes "dont".
  return lower_case(collapse_whitespace(kept));
}

std::optional<std::string> clean_transcript(std::span<const std::string> segments) {
  std::vector<std::string> retained;
  for (const std::string& segment : segments) {
    // A segment of spans alone is dropped even when they hold speech; in a mixed segment only
    // spans judged annotations go. So "(turn left)" disappears, but "go (turn left)" is kept
    // whole.
    if (is_only_markers(segment)) {
      continue;
    }
    const std::string stripped = strip_inline_annotations(segment);
    const std::string_view piece = trim_white_space(stripped);
    if (!piece.empty()) {
      retained.emplace_back(piece);
    }
  }
  if (retained.empty()) {
    return std::nullopt;
  }
  std::string cleaned = collapse_whitespace(join({retained.begin(), retained.end()}, ' '));
  if (cleaned.empty()) {
    return std::nullopt;
  }
  return cleaned;
}

bool is_degenerate_hallucination(std::string_view text) {
  bool any_phrase = false;
  for (const std::string_view sentence : split_sentences(text)) {
    const std::string phrase = normalise_phrase(sentence);
    if (phrase.empty()) {
      continue;
    }
    if (!is_filler(phrase)) {
      // One ordinary sentence decides for the whole text, so speech that merely ends in a filler
      // phrase is not degenerate. Text without any phrase, such as "...", also gives false.
      return false;
    }
    any_phrase = true;
  }
  return any_phrase;
}

}  // namespace scrivan::dictation_audio

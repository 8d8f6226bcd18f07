/*
 * Pins the behaviour of the transcript clean-up functions with tables of input and expected
 * output. One parameterised suite runs clean_transcript over lists of segments; two more take a
 * function pointer paired with a row, so that functions of the same signature share one test body.
 * The instantiations feed rows into these suites, and their prefixes tell which function is under
 * test. A last plain test checks that the word and phrase tables hold no duplicates and that the
 * phrases are stored in the form normalise_phrase returns.
 */
#include "dictation_audio/transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace scrivan::dictation_audio {
namespace {

struct CleanCase {
  // Used as the suffix of the generated test name, so it has to be unique within the table.
  const char* name;
  std::vector<std::string> segments;
  // Absent when nothing spoken is left: the rows expect nullopt, not an empty string, for no
  // segments, blank segments and segments of annotations alone.
  std::optional<std::string> cleaned;
};

class CleanTranscript : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTranscript, JoinsTheSpokenSegmentsIntoOneLine) {
  EXPECT_EQ(clean_transcript(GetParam().segments), GetParam().cleaned);
}

// The same parenthesis fares differently by position: alone in a segment it drops the segment,
// while inside speech its four words let it stay. An inline annotation that goes leaves a gap
// which then collapses, so "Take (laughs) two" ends as "Take two". U+3000 and U+00A0 count as
// whitespace here.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanTranscript,
    testing::Values(
        CleanCase{"NoSegments", {}, std::nullopt},
        CleanCase{"OnlyWhitespace", {" ", "\t\n", "\u3000"}, std::nullopt},
        CleanCase{"TwoSegments", {" Hello", " world."}, "Hello world."},
        CleanCase{"WhitespaceSegmentBetween", {" Hello", "   ", " world."}, "Hello world."},
        CleanCase{"BlankAudioSegmentSkipped", {" [BLANK_AUDIO]", " Hi."}, "Hi."},
        CleanCase{
            "AnyParenthesisOnlySegmentSkipped", {"(speaking in foreign language)"}, std::nullopt},
        CleanCase{"LongParenthesisInsideSpeechStays",
                  {"He said (speaking in foreign language) hi"},
                  "He said (speaking in foreign language) hi"},
        CleanCase{"LeadingMusicTag", {"[Music] Hello"}, "Hello"},
        CleanCase{"InlineLaughCollapses", {"Take (laughs) two"}, "Take two"},
        CleanCase{"StarredSigh", {"*sigh* okay"}, "okay"},
        CleanCase{"EllipsisOnlySegmentSkipped", {"[...]", " Next"}, "Next"},
        CleanCase{"OnlySpansOfEveryPair", {"[Music] (laughs)*sigh*"}, std::nullopt},
        CleanCase{"InnerWhitespaceCollapsed", {"a\t\tb\u00a0\u00a0c", "  d  "}, "a b c d"}),
    [](const auto& row) { return row.param.name; });

// One table per text function; each row names its function's result for one text.
struct TextCase {
  const char* name;
  // May hold bytes that are not valid UTF-8, as the IllFormedBytesKept row does.
  std::string text;
  std::string expected;
};

using TextFunction = std::string (*)(std::string_view);

// testing::Combine yields a tuple for each pairing of function and row, hence a tuple and not a
// plain row as the parameter.
class TextFunctions : public testing::TestWithParam<std::tuple<TextFunction, TextCase>> {};

TEST_P(TextFunctions, GiveTheExpectedText) {
  const auto& [function, row] = GetParam();
  EXPECT_EQ(function(row.text), row.expected);
}

// Takes the name from the row alone, since the instantiation prefix already tells the function.
// Two functions in one testing::Values would give two tests the same name, which GoogleTest
// refuses.
std::string text_case_name(const testing::TestParamInfo<std::tuple<TextFunction, TextCase>>& info) {
  return std::get<1>(info.param).name;
}

// A removed span leaves one space and its neighbours keep theirs, so "a [ Music ] b" becomes "a",
// three spaces, "b". Word count decides too: "(a loud cough)" has three words and goes, while four
// coughs stay. The outer pair is judged before the inner one: "[a (cough) c]" goes whole, but "[a
// b (cough) c]" has four words, stays, and loses only "(cough)". A span ends at the first closing
// sign, so "[[music] x]" keeps " x]" after the replacing space.
INSTANTIATE_TEST_SUITE_P(
    StripInlineAnnotations, TextFunctions,
    testing::Combine(
        testing::Values(&strip_inline_annotations),
        testing::Values(TextCase{"SpacedMusic", "a [ Music ] b", "a   b"},
                        TextCase{"SingsIsNoSoundWord", "(sings softly)", "(sings softly)"},
                        TextCase{"SingingIsOne", "x (singing softly) y", "x   y"},
                        TextCase{"AnyIngWord", "(something)", " "},
                        TextCase{"DigitKeepsDose", "Dose (5 mg) twice", "Dose (5 mg) twice"},
                        TextCase{"Timestamp", "[00:01] go", "[00:01] go"},
                        TextCase{"TagInsideSentence", "Hi [BLANK_AUDIO] there", "Hi   there"},
                        TextCase{"SpacedTag", "(NO SPEECH)", " "},
                        TextCase{"UnderscoresAloneAreNoTag", "[___]", "[___]"},
                        TextCase{"EllipsisStays", "wait [...] go", "wait [...] go"},
                        TextCase{"PunctuationStays", "what (?!) now", "what (?!) now"},
                        TextCase{"UnclosedBracket", "[note (laughs)", "[note  "},
                        TextCase{"UnclosedStar", "a * b", "a * b"},
                        TextCase{"UnclosedStarStopsOnlyItsPass", "a * b [Music] c", "a * b   c"},
                        TextCase{"NonAnnotationsSideBySide", "[a] [b]", "[a] [b]"},
                        TextCase{"EmptySpans", "x[]y**z", "x y z"},
                        TextCase{"OuterPairDecidedFirst", "[a (b) c]", "[a (b) c]"},
                        TextCase{"OuterSpanWithSoundWordGoesWhole", "[a (cough) c]", " "},
                        TextCase{"InnerDecidedWhenOuterStays", "[a b (cough) c]", "[a b   c]"},
                        TextCase{"FirstCloseEndsTheSpan", "[[music] x]", "  x]"},
                        TextCase{"FourWordsIsSpeech", "(cough cough cough cough)",
                                 "(cough cough cough cough)"},
                        TextCase{"ThreeWordsWithOneSoundWord", "(a loud cough)", " "},
                        TextCase{"PunctuationAroundWords", "(\"Laughs!\")", " "},
                        TextCase{"CapitalisedSoundWord", "[APPLAUSE]", " "},
                        TextCase{"LowerCasedBeforeLookup", "(Inaudible)", " "},
                        TextCase{"NonAsciiKept", "café (naïve) ok", "café (naïve) ok"})),
    text_case_name);

// The two yes-or-no tests on a text, one table each.
struct PredicateCase {
  const char* text;
  // The answer the predicate must give for the text.
  bool holds;
};

using TextPredicate = bool (*)(std::string_view);

class TextPredicates : public testing::TestWithParam<std::tuple<TextPredicate, PredicateCase>> {};

TEST_P(TextPredicates, AnswerAsExpected) {
  const auto& [predicate, row] = GetParam();
  // The predicate instantiations pass no name function, so GoogleTest only numbers their rows; the
  // streamed text shows which one failed.
  EXPECT_EQ(predicate(row.text), row.holds) << row.text;
}

// Empty and blank texts hold, as there is nothing outside a marker. What a marker contains does
// not matter here, so "[x]" counts although strip_inline_annotations keeps spans such as "[a]". An
// unclosed marker or a single letter outside one makes the answer false.
INSTANTIATE_TEST_SUITE_P(
    IsOnlyMarkers, TextPredicates,
    testing::Combine(testing::Values(&is_only_markers),
                     testing::Values(PredicateCase{"", true}, PredicateCase{"   ", true},
                                     PredicateCase{"[x](y)*z*", true},
                                     PredicateCase{" [BLANK_AUDIO] ", true},
                                     PredicateCase{"[...]", true}, PredicateCase{"[x] y", false},
                                     PredicateCase{"[x", false}, PredicateCase{"*a", false},
                                     PredicateCase{"[a]b", false})));

// Punctuation vanishes without leaving a space ("Don't" gives "dont"), while number characters of
// other scripts and kinds stay. Lower-casing follows full Unicode rules: a word-final capital
// sigma takes its final form, and U+0130 turns into two code points, so the result can be longer
// than the input. U+200B is dropped without separating words.
INSTANTIATE_TEST_SUITE_P(
    NormalisePhrase, TextFunctions,
    testing::Combine(
        testing::Values(&normalise_phrase),
        testing::Values(TextCase{"PunctuationAndSpaces", "  Thank   You! ", "thank you"},
                        TextCase{"ApostropheLeavesNoSpace", "Don't", "dont"},
                        TextCase{"UnicodeWhitespace", "a\u2003b\u00a0\u3000c", "a b c"},
                        TextCase{"ZeroWidthSpaceIsNoWhitespace", "a\u200bb", "ab"},
                        TextCase{"NumbersOfEveryKind", "x² \u216b \u0663 7", "x² \u217b \u0663 7"},
                        TextCase{"FinalSigma", "ΟΔΟΣ ΣΑΣ", "οδος σας"},
                        TextCase{"FullLowerCasing", "\u0130stanbul", "i\u0307stanbul"},
                        TextCase{"OnlyPunctuation", "...!?", ""})),
    text_case_name);

// Runs shrink to one space and both ends are trimmed, with Unicode spaces such as U+2028 included.
// Bytes that form no valid UTF-8 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    CollapseWhitespace, TextFunctions,
    testing::Combine(
        testing::Values(&collapse_whitespace),
        testing::Values(TextCase{"Runs", "  a \t b\n\nc  ", "a b c"},
                        TextCase{"AllWhitespace", " \u2028\u00a0\t", ""}, TextCase{"Empty", "", ""},
                        TextCase{"IllFormedBytesKept", "a\xff  \xc3 b", "a\xff \xc3 b"})),
    text_case_name);

// Repeats hold only when complete: "you you you" does, "thank you thank" does not. Known phrases
// may follow each other as sentences ("Thank you. Bye!"), yet one sentence of real content makes
// the whole text false. The two subtitle rows differ only by a dot and pin opposite answers. Texts
// without words are false, unlike with is_only_markers.
INSTANTIATE_TEST_SUITE_P(
    DegenerateHallucination, TextPredicates,
    testing::Combine(
        testing::Values(&is_degenerate_hallucination),
        testing::Values(
            PredicateCase{"Thank you.", true}, PredicateCase{"Thank you. Bye!", true},
            PredicateCase{"you you you", true}, PredicateCase{"Thank you, thank you.", true},
            PredicateCase{"THANKS FOR WATCHING", true}, PredicateCase{"ok ok ok ok", true},
            PredicateCase{"Subtitles by the Amara.org community", false},
            PredicateCase{"Subtitles by the Amaraorg community", true},
            PredicateCase{"Music. Music music?", true}, PredicateCase{"Okay bye", false},
            PredicateCase{"Thank you for the referral.", false},
            PredicateCase{"thank you thank", false}, PredicateCase{"...", false},
            PredicateCase{"", false}, PredicateCase{"Thank you. Please send the letter.", false})));

TEST(TranscriptTables, HoldTheKnownWordsOnce) {
  // A set drops duplicates, so equal sizes prove that each word is listed once.
  const std::set<std::string_view> sound_words(SOUND_WORDS.begin(), SOUND_WORDS.end());
  EXPECT_EQ(sound_words.size(), SOUND_WORDS.size());
  const std::set<std::string_view> phrases(HALLUCINATION_PHRASES.begin(),
                                           HALLUCINATION_PHRASES.end());
  EXPECT_EQ(phrases.size(), HALLUCINATION_PHRASES.size());
  // A phrase that normalising would change could not equal normalised text, so each entry must map
  // to itself.
  for (const std::string_view phrase : HALLUCINATION_PHRASES) {
    EXPECT_EQ(normalise_phrase(phrase), phrase) << "stored in normalised form";
  }
  // Pins the last entry at 35 bytes, so replacing it with one of another length, or adding one of
  // another length after it, fails here.
  EXPECT_EQ(HALLUCINATION_PHRASES.back().size(), 35U);
}

}  // namespace
}  // namespace scrivan::dictation_audio

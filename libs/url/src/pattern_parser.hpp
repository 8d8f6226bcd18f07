/*
 * Declares the data that carries a pattern through two forms, tokens and parts, and the functions
 * that take or give them. tokenize takes code points and yields tokens; parse_pattern_string takes
 * UTF-8 text with options and an encoding callback and yields parts, which both generators accept
 * along with options. The steps that can fail return std::expected with a string as the error.
 */
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivan::url::detail {

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  // Closes a successful token list, with an empty value and an index equal to the input length.
  End,
  InvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // code point offset of the token in the input
  // Holds the text without its marker: for ":id" the value is "id" while index still points at the
  // colon.
  std::u32string value;
};

// Strict gives up at the first error, while Lenient records an InvalidChar token and goes on.
enum class TokenizePolicy { Strict, Lenient };

std::expected<std::vector<Token>, std::string> tokenize(std::u32string_view input,
                                                        TokenizePolicy policy);

bool is_valid_name_code_point(char32_t c, bool first);

std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct PatternOptions {
  std::string delimiter;  // "" or one ASCII code point
  std::string prefix;     // "" or one ASCII code point
  bool ignore_case = false;
};

inline const PatternOptions kDefaultOptions{};
inline const PatternOptions kHostnameOptions{".", "", false};
inline const PatternOptions kPathnameOptions{"/", "/", false};

// Validates and encodes a piece of fixed text of one component.
using EncodingCallback = std::function<std::expected<std::string, std::string>(std::string_view)>;

std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const PatternOptions& options,
                                                                   const EncodingCallback& encode);

struct RegexpAndNames {
  std::string regexp;
  std::vector<std::string> names;
};

RegexpAndNames generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);
std::string escape_pattern_string(std::string_view input);

}  // namespace scrivan::url::detail

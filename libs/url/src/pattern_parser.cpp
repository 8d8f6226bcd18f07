// Parses a pattern string into parts, and turns parts into an expression or a pattern string.
#include "pattern_parser.hpp"

#include <optional>

namespace scrivan::url::detail {
namespace {

constexpr std::string_view kFullWildcard = ".*";

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of a multi-byte character never
// equal an ASCII one. For example "a.b" becomes "a\.b".
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
      result += '\\';
    result += c;
  }
  return result;
}

// With delimiter "/" this is "[^\/]+?". The same spelling serves as a comparison key in add_part()
// and as text in a pattern string, so an empty delimiter keeps "[^]+?" here and group_regexp()
// replaces it for the engine.
std::string segment_wildcard(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::Optional:
      return "?";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      return "";
  }
  return "";
}

// Turns tokens into parts in one pass. Plain text gathers in pending_fixed_value_ until a group or
// the end marker flushes it. A failure puts a message in error_ and returns false up to run(). An
// object serves one run, since the parts are moved out.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard(options)) {}

  std::expected<std::vector<Part>, std::string> run() {
    while (index_ < tokens_.size()) {
      if (!step())
        return std::unexpected(error_);
    }
    return std::move(parts_);
  }

 private:
  // A character is taken before it is known whether a group follows it. In "/:id" the "/" becomes
  // the group's prefix when it equals options_.prefix; in "ab:id" with prefix "/", the "b" goes
  // back to the pending text and the fixed part is "ab".
  bool step() {
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? to_utf8(char_token->value) : std::string();
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (!flush_pending_fixed_value())
        return false;
      const Token* modifier = try_consume_modifier();
      return add_part(prefix, name_token, regexp_or_wildcard, "", modifier);
    }
    const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed) {
      pending_fixed_value_ += to_utf8(fixed->value);
      return true;
    }
    if (try_consume(TokenType::Open))
      return group();
    if (!flush_pending_fixed_value())
      return false;
    if (!try_consume(TokenType::End))
      return fail("invalid pattern: unexpected token");
    return true;
  }

  // For a group holding only text, the first consume_text() takes all of it, so the suffix is
  // empty and add_part() need look only at the prefix.
  bool group() {
    const std::string prefix = consume_text();
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    const std::string suffix = consume_text();
    if (!try_consume(TokenType::Close))
      return fail("invalid pattern: unclosed group");
    const Token* modifier = try_consume_modifier();
    return add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // The returned pointer stays valid during the run because tokens_ is not changed after
  // construction. A null result consumes nothing, so callers can try one type after another.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type)
      return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    return token ? token : try_consume(TokenType::Asterisk);
  }

  // After a name, "*" is left for the modifier: ":id*" repeats the name's value, while a lone "*"
  // is a wildcard. In "**" the first is the wildcard and the second its modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    if (!name_token && !token)
      token = try_consume(TokenType::Asterisk);
    return token;
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (!token)
        token = try_consume(TokenType::EscapedChar);
      if (!token)
        return result;
      result += to_utf8(token->value);
    }
  }

  std::optional<std::string> encode(std::string_view text) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = std::move(encoded.error());
      return std::nullopt;
    }
    return std::move(*encoded);
  }

  // Must run before a group or modified text is appended, or parts_ would lose the pattern's
  // order. The encoder gets the whole run of text at once rather than single characters.
  bool flush_pending_fixed_value() {
    if (pending_fixed_value_.empty())
      return true;
    auto encoded = encode(pending_fixed_value_);
    if (!encoded)
      return false;
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded), Modifier::None, "", "", ""});
    return true;
  }

  static Modifier modifier_of(const Token* token) {
    if (!token)
      return Modifier::None;
    if (token->value == U"?")
      return Modifier::Optional;
    if (token->value == U"*")
      return Modifier::ZeroOrMore;
    return Modifier::OneOrMore;
  }

  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    const Modifier modifier = modifier_of(modifier_token);
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      // A "{text}" group joins the surrounding fixed text.
      pending_fixed_value_ += prefix;
      return true;
    }
    if (!flush_pending_fixed_value())
      return false;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty())
        return true;
      auto encoded = encode(prefix);
      if (!encoded)
        return false;
      parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, "", "", ""});
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = to_utf8(regexp_or_wildcard->value);
    }
    PartType type = PartType::Regexp;
    // Groups are classified by their expression, so a written "(.*)" becomes the same part type as
    // "*", and ":id" the same as one with the segment expression spelled out. The value is then
    // cleared, since the type alone determines it.
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = to_utf8(name_token->value);
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& part : parts_) {
      if (part.name == name)
        return fail("invalid pattern: duplicate group name \"" + name + "\"");
    }
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix)
      return false;
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix)
      return false;
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return true;
  }

  std::vector<Token> tokens_;
  // Held by reference, as is encode_, so both must outlive the parser.
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::string error_;
};

// The expression of one group's value, in the engine's syntax.
std::string group_regexp(const Part& part, const PatternOptions& options) {
  if (part.type == PartType::SegmentWildcard) {
    // "[^]" (any code point) is not valid for the engine; spell it as a class it accepts.
    return options.delimiter.empty() ? std::string("[\\s\\S]+?") : segment_wildcard(options);
  }
  if (part.type == PartType::FullWildcard)
    return std::string(kFullWildcard);
  return part.value;
}

bool first_is_name_code_point(std::string_view text) {
  if (text.empty())
    return false;
  const std::u32string code_points = to_code_points(text);
  return is_valid_name_code_point(code_points.front(), false);
}

// Tells whether the part needs braces so that the written pattern parses back to the same parts. A
// suffix, or a prefix other than options.prefix, can only be attached inside braces.
bool needs_grouping(const Part& part, const Part* previous, const Part* next,
                    const PatternOptions& options, bool custom_name) {
  if (!part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix))
    return true;
  if (custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
      next && next->prefix.empty() && next->suffix.empty()) {
    // Text or an unnamed group right after ":name" would otherwise read as part of the name.
    if (next->type == PartType::FixedText) {
      if (first_is_name_code_point(next->value))
        return true;
    } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
      return true;
    }
  }
  // Fixed "/" followed by a group without a prefix must be written "/{:id}" when options.prefix is
  // "/"; as "/:id" the parser would take the "/" into the group as its prefix.
  return part.prefix.empty() && previous && previous->type == PartType::FixedText &&
         !previous->value.empty() && !options.prefix.empty() &&
         previous->value.back() == options.prefix[0];
}

std::string group_pattern_string(const Part& part, const Part* previous, const Part* next,
                                 const PatternOptions& options) {
  // Counter names start with a digit and are not written out, since parsing assigns them again.
  const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
  const bool grouping = needs_grouping(part, previous, next, options, custom_name);
  std::string result;
  if (grouping)
    result += '{';
  result += escape_pattern_string(part.prefix);
  if (custom_name)
    result += ":" + part.name;
  if (part.type == PartType::Regexp) {
    result += "(" + part.value + ")";
  } else if (part.type == PartType::SegmentWildcard && !custom_name) {
    // This spelling equals segment_wildcard_ on parsing, which restores the part type. A named one
    // needs no expression, as a bare name already means it.
    result += "(" + segment_wildcard(options) + ")";
  } else if (part.type == PartType::FullWildcard) {
    // A bare "*" is usable only where it cannot be read as a modifier. After ":a" without a
    // modifier it would repeat that group, so ":a(.*)" keeps the long form; after ":a?" the
    // modifier place is taken and "*" works.
    if (!custom_name &&
        (!previous || previous->type == PartType::FixedText ||
         previous->modifier != Modifier::None || grouping || !part.prefix.empty())) {
      result += '*';
    } else {
      result += "(" + std::string(kFullWildcard) + ")";
    }
  }
  // The backslash ends the name: with name "id" and suffix "b" the result is "{:id\b}", where
  // "{:idb}" would name the group "idb".
  if (part.type == PartType::SegmentWildcard && custom_name &&
      first_is_name_code_point(part.suffix)) {
    result += '\\';
  }
  result += escape_pattern_string(part.suffix);
  if (grouping)
    result += '}';
  return result + modifier_string(part.modifier);
}

}  // namespace

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
      result += '\\';
    result += c;
  }
  return result;
}

std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const PatternOptions& options,
                                                                   const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::Strict);
  if (!tokens)
    return std::unexpected(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

// Builds one anchored expression, so a match covers the whole input. One name is added for each
// group part, in the order of the capturing groups written here; modified fixed text uses "(?:" so
// that it does not take a capture number.
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
  RegexpAndNames out{"^", {}};
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        out.regexp += escape_regexp_string(part.value);
      } else {
        out.regexp +=
            "(?:" + escape_regexp_string(part.value) + ")" + modifier_string(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    const std::string value = group_regexp(part, options);
    const std::string modifier = modifier_string(part.modifier);
    const bool repeating =
        part.modifier == Modifier::ZeroOrMore || part.modifier == Modifier::OneOrMore;
    // The outer parentheses capture the whole repeated run; "(value)+" would keep only its last
    // repetition.
    if (part.prefix.empty() && part.suffix.empty()) {
      out.regexp +=
          repeating ? "((?:" + value + ")" + modifier + ")" : "(" + value + ")" + modifier;
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    // The modifier covers the prefix too: "/:id?" with prefix and delimiter "/" gives
    // "(?:\/([^\/]+?))?", so the slash is absent together with the value.
    if (!repeating) {
      out.regexp += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier;
      continue;
    }
    // The prefix and suffix separate repetitions but do not start or end the group.
    out.regexp += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value +
                  "))*)" + suffix + ")";
    // The expression so far needs at least one value, and this allows none. "/:p*" gives
    // "(?:\/((?:V)(?:\/(?:V))*))?" with V for the segment expression, and "/a/b" captures "a/b".
    if (part.modifier == Modifier::ZeroOrMore)
      out.regexp += '?';
  }
  out.regexp += '$';
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        // Braces are needed: after bare text, step() rejects "?" and "+" and reads "*" as a
        // wildcard.
        result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      }
      continue;
    }
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    result += group_pattern_string(part, previous, next, options);
  }
  return result;
}

}  // namespace scrivan::url::detail

// Splits a pattern string into tokens.
#include <unicode/uchar.h>

#include "pattern_parser.hpp"
#include "percent_encoding.hpp"

namespace scrivan::url::detail {
namespace {

// Turns code points into tokens in one forward walk. run() loads the code point at index_ and
// step() picks a handler by it. The handler may read ahead through next_index_ and code_point_,
// and then ends in add_token, which moves index_ past what it consumed. A handler that returns
// true has moved index_ on by at least one, so the loop ends.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, std::string> run() {
    while (index_ < input_.size()) {
      // Read-ahead in the previous step may have left next_index_ elsewhere, so it is set again
      // from index_.
      seek_and_get_next(index_);
      if (!step())
        return std::unexpected(error_);
    }
    add_token(TokenType::End, index_, index_, 0);
    // Moves the list out, so an instance is good for one run.
    return std::move(tokens_);
  }

 private:
  bool step() {
    switch (code_point_) {
      case U'*':
        add_default(TokenType::Asterisk);
        return true;
      case U'+':
      case U'?':
        add_default(TokenType::OtherModifier);
        return true;
      case U'\\':
        return escaped();
      case U'{':
        add_default(TokenType::Open);
        return true;
      case U'}':
        add_default(TokenType::Close);
        return true;
      case U':':
        return name();
      case U'(':
        return regexp();
      default:
        add_default(TokenType::Char);
        return true;
    }
  }

  // Takes the code point after the backslash as the value, so the two characters of "\*" give one
  // EscapedChar token with value "*".
  bool escaped() {
    // A trailing backslash has nothing to escape, and get_next() would read past the end.
    if (index_ == input_.size() - 1)
      return tokenizing_error(next_index_, index_);
    const std::size_t escaped_index = next_index_;
    get_next();
    add_token(TokenType::EscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
    return true;
  }

  // Extends position while code points fit a name. For ":id/" start is 1 and the loop stops at 3,
  // giving the value "id" and leaving the slash for the next step.
  bool name() {
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      seek_and_get_next(position);
      if (!is_valid_name_code_point(code_point_, position == start))
        break;
      position = next_index_;
    }
    // No code point was accepted, as in ":/" or a lone colon. Leniently the colon alone becomes
    // the invalid token.
    if (position <= start)
      return tokenizing_error(start, index_);
    add_token(TokenType::Name, position, start, position - start);
    return true;
  }

  // Finds the parenthesis that closes the group by counting depth, which starts at 1 for the one
  // already read. Only ASCII is accepted, and the group may neither be empty nor start with a
  // question mark.
  bool regexp() {
    int depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      seek_and_get_next(position);
      if (code_point_ >= 0x80)
        return tokenizing_error(start, index_);
      if (position == start && code_point_ == U'?')
        return tokenizing_error(start, index_);
      if (code_point_ == U'\\') {
        if (position == input_.size() - 1)
          return tokenizing_error(start, index_);
        // Skips the escaped character, so that "\)" does not change the depth.
        get_next();
        if (code_point_ >= 0x80)
          return tokenizing_error(start, index_);
        position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        --depth;
        if (depth == 0) {
          position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (position == input_.size() - 1)
          return tokenizing_error(start, index_);
        // Peeks at the character after the nested parenthesis, then steps back so that the loop
        // still examines it.
        const std::size_t temporary = next_index_;
        get_next();
        // Only non-capturing groups may nest: a capture would shift the group numbers.
        if (code_point_ != U'?')
          return tokenizing_error(start, index_);
        next_index_ = temporary;
      }
      position = next_index_;
    }
    // The input ended before the group was closed.
    if (depth != 0)
      return tokenizing_error(start, index_);
    // position is just past the closing parenthesis, which the value leaves out. For "(ab)" start
    // is 1 and position is 4, so the length is 2.
    const std::size_t length = position - start - 1;
    if (length == 0)
      return tokenizing_error(start, index_);
    add_token(TokenType::Regexp, position, start, length);
    return true;
  }

  // Does no bounds check: callers make sure that next_index_ is below the input size.
  void get_next() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }

  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }

  // Records index_ as the token's start before moving it, so the push has to come first.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, std::u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  void add_default(TokenType type) { add_token(type, next_index_, index_, next_index_ - index_); }

  // In strict mode an error ends tokenizing; leniently it becomes an invalid-char token.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    // The message reports index_, the start of the failing token, not the place where read-ahead
    // stopped.
    if (policy_ == TokenizePolicy::Strict) {
      error_ = "invalid pattern: unexpected character at position " + std::to_string(index_);
      return false;
    }
    add_token(TokenType::InvalidChar, next_position, value_position,
              next_position - value_position);
    return true;
  }

  // Borrowed, so the text must outlive the tokenizer; tokens get their own copies.
  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::string error_;
};

}  // namespace

// The dollar sign and underscore are accepted in any position, other code points by their Unicode
// identifier properties. A digit can therefore continue a name but not start it.
bool is_valid_name_code_point(char32_t c, bool first) {
  const auto code = static_cast<UChar32>(c);
  if (c == U'$' || c == U'_')
    return true;
  if (first)
    return u_hasBinaryProperty(code, UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(code, UCHAR_ID_CONTINUE);
}

// Decodes by the lead byte alone. The bytes C3 A9 have length 2, and (0x03 << 6) | 0x29 gives
// 0xE9.
std::u32string to_code_points(std::string_view utf8) {
  // Repairing first guarantees complete sequences, which is why the loop reads continuation bytes
  // without checking bounds.
  const std::string valid = to_valid_utf8(utf8);
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b0 = static_cast<unsigned char>(valid[i]);
    const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t c = length == 1   ? b0
                 : length == 2 ? (b0 & 0x1F)
                 : length == 3 ? (b0 & 0x0F)
                               : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

// Inverse of to_code_points for Unicode scalar values: 0xE9 falls below 0x800 and becomes C3 A9.
std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::expected<std::vector<Token>, std::string> tokenize(std::u32string_view input,
                                                        TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace scrivan::url::detail

// Splits a URL pattern constructor string into the components of a UrlPatternInit.
#include "canonicalize.hpp"
#include "pattern_component.hpp"
#include "url/url_pattern.hpp"

namespace scrivan::url {
namespace {

using detail::Token;
using detail::TokenType;

// Besides the components there are Init, before it is known whether a protocol exists, Authority,
// before it is known whether a user name exists, and Done.
enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  // Meant for a single call, since the result is moved out at the end.
  UrlPatternInit run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      // Tested before the group checks, so an unclosed group cannot hide the end of the input.
      if (tokens_[index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        // The authority had no "@", so all of it is reread as host and port.
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      // Delimiters inside a group belong to its pattern and are skipped. A closing token that ends
      // the group falls through to step(), where it matches no delimiter.
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      step();
      index_ += increment_;
    }
    // A given host without a port means the default port, not any port.
    if (result_.hostname && !result_.port)
      result_.port = "";
    return std::move(result_);
  }

 private:
  void step() {
    switch (state_) {
      case State::Init:
        // Only a plain ":" counts. The one in ":id" is part of a Name token, so "/books/:id" stays
        // a pathname.
        if (is_char(index_, U":"))
          rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_char(index_, U":"))
          protocol_end();
        break;
      case State::Authority:
        // An "@" proves that there is a user name; a delimiter of a later component proves that
        // there is none.
        if (is_char(index_, U"@")) {
          rewind_and_set_state(State::Username);
        } else if (is_char(index_, U"/") || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_char(index_, U":")) {
          change_state(State::Password, 1);
        } else if (is_char(index_, U"@")) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_char(index_, U"@"))
          change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        hostname_step();
        break;
      case State::Port:
        path_search_or_hash_step(true);
        break;
      case State::Pathname:
        path_search_or_hash_step(false);
        break;
      case State::Search:
        if (is_hash_prefix())
          change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
  }

  void protocol_end() {
    // Has to run before change_state, because it compiles the text between component_start_ and
    // the current ":".
    compute_protocol_matches_special_scheme();
    State next = State::Pathname;
    std::size_t skip = 1;
    if (is_char(index_ + 1, U"/") && is_char(index_ + 2, U"/")) {
      next = State::Authority;
      skip = 3;
    } else if (protocol_is_special_) {
      next = State::Authority;
    }
    change_state(next, skip);
  }

  // Colons inside brackets are part of an IPv6 address: in "[::1]:8080" only the last one, at
  // depth 0, starts the port.
  void hostname_step() {
    if (is_char(index_, U"[")) {
      ++ipv6_bracket_depth_;
    } else if (is_char(index_, U"]")) {
      --ipv6_bracket_depth_;
    } else if (is_char(index_, U":") && ipv6_bracket_depth_ == 0) {
      change_state(State::Port, 1);
    } else {
      path_search_or_hash_step(true);
    }
  }

  void path_search_or_hash_step(bool pathname_may_start) {
    if (pathname_may_start && is_char(index_, U"/")) {
      // Skips nothing, as the "/" is the first character of the pathname, whereas "?" and "#" are
      // left out of their components.
      change_state(State::Pathname, 0);
    } else if (is_search_prefix()) {
      change_state(State::Search, 1);
    } else if (is_hash_prefix()) {
      change_state(State::Hash, 1);
    }
  }

  // Lets protocol_end() look two tokens ahead near the end, where it gets the last token.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // A code point that is not pattern syntax.
  bool is_char(std::size_t index, std::u32string_view value) const {
    const Token& token = safe_token(index);
    return token.value == value &&
           (token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
            token.type == TokenType::InvalidChar);
  }

  bool is_hash_prefix() const { return is_char(index_, U"#"); }

  bool is_search_prefix() const {
    if (is_char(index_, U"?"))
      return true;
    // The "?" may also be a token of another type than a plain character, as in "/a?b"; then the
    // token before it decides.
    if (tokens_[index_].value != U"?")
      return false;
    if (index_ == 0)
      return true;
    // "?" right after a group is that group's modifier, not the start of the search.
    const TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp &&
           previous != TokenType::Close && previous != TokenType::Asterisk;
  }

  // Cuts out the source text from the start of the component up to, but not including, the current
  // token. Token indexes count code points, hence the UTF-32 input.
  std::string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return detail::to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // Compiles the protocol as a pattern, since text such as "http{s}?" can match a special scheme
  // without being one. If it does not compile, the flag stays false.
  void compute_protocol_matches_special_scheme() {
    const auto protocol = detail::compile_component(
        component_string(), detail::canonicalize_protocol, detail::kDefaultOptions);
    if (protocol && detail::protocol_matches_special_scheme(*protocol))
      protocol_is_special_ = true;
  }

  // Null for Init, Authority and Done, which have no component of their own.
  std::optional<std::string>* slot(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool is_before_hostname(State s) {
    return s == State::Protocol || s == State::Authority || s == State::Username ||
           s == State::Password;
  }

  // Stores the finished component first, while state_, component_start_ and index_ still describe
  // it, and moves on afterwards. The zero increment makes run() look at the token now at index_
  // instead of stepping over it.
  void change_state(State next, std::size_t skip) {
    if (auto* target = slot(state_))
      *target = component_string();
    if (state_ != State::Init && next != State::Done)
      fill_skipped_components(next);
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  // Components passed over on the way to a later one are empty rather than wildcards.
  void fill_skipped_components(State next) {
    const bool before_port =
        is_before_hostname(state_) || state_ == State::Hostname || state_ == State::Port;
    if (is_before_hostname(state_) &&
        (next == State::Port || next == State::Pathname || next == State::Search ||
         next == State::Hash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    if (before_port && (next == State::Search || next == State::Hash) && !result_.pathname) {
      result_.pathname = protocol_is_special_ ? "/" : "";
    }
    if ((before_port || state_ == State::Pathname) && next == State::Hash && !result_.search) {
      result_.search = "";
    }
  }

  // Leaves state_ alone. Callers that do not go on to change_state use rewind_and_set_state, so
  // that the tokens are read differently the second time.
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Token index, not a text offset, of the first token of the current component.
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  // How far run() advances after a token; reset to 1 for each one and set to 0 when index_ was
  // already placed.
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_is_special_ = false;
  State state_ = State::Init;
};

}  // namespace

// Lenient tokenizing keeps characters that are invalid as pattern syntax as tokens, since a
// constructor string also holds URL delimiters.
std::expected<UrlPatternInit, std::string> parse_constructor_string(std::string_view input) {
  std::u32string code_points = detail::to_code_points(input);
  auto tokens = detail::tokenize(code_points, detail::TokenizePolicy::Lenient);
  if (!tokens)
    return std::unexpected(tokens.error());
  return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

}  // namespace scrivan::url

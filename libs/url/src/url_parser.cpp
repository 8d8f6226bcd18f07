// The basic URL parser state machine, its serializers and the origin.
#include <algorithm>
#include <string>

#include "host.hpp"
#include "percent_encoding.hpp"
#include "url_record.hpp"

namespace scrivan::url::detail {
namespace {

// Input bytes are passed as 0 to 255, so -1 cannot be mistaken for one.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The size check comes first because std::equal is given no end for the second range.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

// The path state leaves percent signs alone, so an encoded dot reaches this test as written, in
// either case.
bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignore_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The form with a colon, which the path state stores; "C|" is a drive letter but not a normalized
// one.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must stand alone as a segment: "C:/x" and "C:" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
    return false;
  if (s.size() == 2)
    return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Trims bytes up to 0x20 from both ends when asked, then drops tabs and line breaks anywhere.
// UTF-8 is repaired last, so that bytes separated by a dropped character are joined before they
// are judged.
std::string strip_and_clean(std::string_view input, bool strip_c0_and_space) {
  if (strip_c0_and_space) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r')
      cleaned.push_back(c);
  }
  return to_valid_utf8(cleaned);
}

// Next lets run() move on to the following byte, Done ends the parse early with success, and Fail
// ends it with failure_.
enum class Step { Next, Done, Fail };

// State machine that reads the input byte by byte and writes straight into url_. run() feeds the
// byte at pointer_ to the handler for state_, which collects text in buffer_, fills in url_ and
// picks the next state. A handler that decrements pointer_ has the same byte read again in the new
// state. With a state override the parse starts in that state and handles one component of an
// existing record, so several handlers stop early or fail where a full parse would go on.
class Parser {
 public:
  Parser(std::string input, const UrlRecord* base, UrlRecord& url,
         std::optional<ParseState> state_override)
      : input_(std::move(input)),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(ParseState::SchemeStart)) {}

  // Returns the failure reason, or nothing on success. The end of input is handled as a byte of
  // its own, so that each state can finish its work.
  std::optional<std::string_view> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++pointer_) {
      const int c = pointer_ >= 0 && pointer_ < size
                        ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                        : kEof;
      const Step step = run_state(c);
      if (step == Step::Fail)
        return failure_;
      if (step == Step::Done)
        return std::nullopt;
      // Checked after the handler, because one that stepped back at the end of input still needs
      // another round in its new state.
      if (pointer_ >= size)
        return std::nullopt;
    }
  }

 private:
  // Callers pass string literals, so the view stays valid after the parser is gone.
  Step fail(std::string_view reason) {
    failure_ = reason;
    return Step::Fail;
  }

  // Text after the current byte, and empty at the end of input.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }

  std::string_view from_pointer() const {
    const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(pointer_, 0));
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view();
  }

  // Looks at the scheme as it is now, so a handler must set url_.scheme before relying on this.
  bool special() const { return url_.is_special(); }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_host(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  // Drops the last segment, but a file URL never loses a lone drive letter: "C:" followed by ".."
  // stays "C:".
  void shorten_path() {
    auto& path = url_.segments;
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty())
      path.pop_back();
  }

  // Needs a base; callers have already established that there is one.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // Starts the query or fragment that `c` opens; false when it opens neither.
  bool begin_query_or_fragment(int c) {
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::Query;
      return true;
    }
    if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::Fragment;
      return true;
    }
    return false;
  }

  Step run_state(int c) {
    switch (state_) {
      case ParseState::SchemeStart:
        return scheme_start(c);
      case ParseState::Scheme:
        return scheme(c);
      case ParseState::NoScheme:
        return no_scheme(c);
      case ParseState::SpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case ParseState::PathOrAuthority:
        return path_or_authority(c);
      case ParseState::Relative:
        return relative(c);
      case ParseState::RelativeSlash:
        return relative_slash(c);
      case ParseState::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case ParseState::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case ParseState::Authority:
        return authority(c);
      // Both share a handler, which tells them apart through override_ when it meets a colon.
      case ParseState::Host:
      case ParseState::Hostname:
        return host(c);
      case ParseState::Port:
        return port(c);
      case ParseState::File:
        return file(c);
      case ParseState::FileSlash:
        return file_slash(c);
      case ParseState::FileHost:
        return file_host(c);
      case ParseState::PathStart:
        return path_start(c);
      case ParseState::Path:
        return path(c);
      case ParseState::OpaquePath:
        return opaque_path(c);
      case ParseState::Query:
        return query(c);
      case ParseState::Fragment:
        return fragment(c);
    }
    return fail("unknown state");
  }

  // The first character must be a letter. Without an override anything else may still be a
  // relative reference, so the byte is read again as having no scheme.
  Step scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_.push_back(to_lower(c));
      state_ = ParseState::Scheme;
    } else if (!override_) {
      state_ = ParseState::NoScheme;
      --pointer_;
    } else {
      return fail("invalid scheme");
    }
    return Step::Next;
  }

  Step scheme(int c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(to_lower(c));
      return Step::Next;
    }
    if (c == ':')
      return scheme_end();
    if (!override_) {
      // What looked like a scheme was not one, as in "a/b". Setting the position to -1 lets the
      // loop's increment restart at the first byte.
      buffer_.clear();
      state_ = ParseState::NoScheme;
      pointer_ = -1;
      return Step::Next;
    }
    return fail("invalid scheme");
  }

  // Runs at the colon. A full parse picks the next state from the scheme, the base and the text
  // ahead; an override only replaces the scheme, or leaves the record unchanged when the new one
  // does not suit it.
  Step scheme_end() {
    if (override_) {
      const bool buffer_special = is_special_scheme(buffer_);
      // A special scheme can be swapped only for another special one, and likewise for the rest.
      if (special() != buffer_special)
        return Step::Done;
      // A file URL carries neither credentials nor a port.
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file")
        return Step::Done;
      if (url_.scheme == "file" && url_.host && url_.host->empty())
        return Step::Done;
    }
    url_.scheme = buffer_;
    if (override_) {
      // A port that is the default for the new scheme is dropped: 443 vanishes when the scheme
      // becomes "https".
      if (url_.port && url_.port == default_port(url_.scheme))
        url_.port.reset();
      return Step::Done;
    }
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = ParseState::File;
    } else if (special() && base_ && base_->scheme == url_.scheme) {
      state_ = ParseState::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = ParseState::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = ParseState::PathOrAuthority;
      // Skips the slash just seen ahead, so the next state sees what follows it.
      ++pointer_;
    } else {
      // Without a slash after the colon, as in "mailto:a", the rest is one text instead of
      // segments.
      url_.opaque_path = true;
      url_.opaque_path_text.clear();
      state_ = ParseState::OpaquePath;
    }
    return Step::Next;
  }

  Step no_scheme(int c) {
    // A base with an opaque path has no segments to resolve against, so only a fragment can be
    // applied to it.
    if (!base_ || (base_->opaque_path && c != '#'))
      return fail("missing scheme");
    if (base_->opaque_path) {
      url_.scheme = base_->scheme;
      url_.opaque_path = true;
      url_.opaque_path_text = base_->opaque_path_text;
      url_.query = base_->query;
      url_.fragment = "";
      state_ = ParseState::Fragment;
    } else {
      state_ = base_->scheme != "file" ? ParseState::Relative : ParseState::File;
      --pointer_;
    }
    return Step::Next;
  }

  Step special_relative_or_authority(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = ParseState::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = ParseState::Relative;
      --pointer_;
    }
    return Step::Next;
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = ParseState::Authority;
    } else {
      state_ = ParseState::Path;
      --pointer_;
    }
    return Step::Next;
  }

  // Starts from the base and replaces only what the reference gives. An empty reference keeps path
  // and query, "?q" keeps the path, and other text drops the query and the last segment.
  Step relative(int c) {
    url_.scheme = base_->scheme;
    if (is_slash(c)) {
      state_ = ParseState::RelativeSlash;
      return Step::Next;
    }
    copy_authority_from_base();
    url_.segments = base_->segments;
    url_.query = base_->query;
    if (!begin_query_or_fragment(c) && c != kEof) {
      url_.query.reset();
      shorten_path();
      state_ = ParseState::Path;
      --pointer_;
    }
    return Step::Next;
  }

  // One slash keeps the base's authority and starts a new path; two slashes bring a new authority.
  Step relative_slash(int c) {
    if (special() && (c == '/' || c == '\\')) {
      state_ = ParseState::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = ParseState::Authority;
    } else {
      copy_authority_from_base();
      state_ = ParseState::Path;
      --pointer_;
    }
    return Step::Next;
  }

  Step special_authority_slashes(int c) {
    state_ = ParseState::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return Step::Next;
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = ParseState::Authority;
      --pointer_;
    }
    return Step::Next;
  }

  // Collects bytes until it knows whether they were credentials or a host. At an at sign the
  // buffer goes into the username or password; at the end of the authority it is handed back to
  // the host state.
  Step authority(int c) {
    if (c == '@') {
      // An earlier at sign turned out to belong to the credentials. In "a@b@h" the buffer "b"
      // becomes "%40b", so the username ends up as "a%40b".
      if (at_sign_seen_)
        buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        // The first colon splits username from password; later ones are encoded into the password.
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        std::string& target = password_token_seen_ ? url_.password : url_.username;
        percent_encode_byte(static_cast<unsigned char>(b), EncodeSet::Userinfo, target);
      }
      buffer_.clear();
    } else if (ends_host(c)) {
      if (at_sign_seen_ && buffer_.empty())
        return fail("missing host");
      // Goes back to the start of the buffered bytes, with one extra for the loop's increment, so
      // the host state reads them again. With "h" buffered, stepping back 2 and then forward 1
      // lands on the "h".
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = ParseState::Host;
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return Step::Next;
  }

  // Collects the host up to a colon or the end of the authority. Colons inside brackets belong to
  // the host, as in "[::1]:80".
  Step host(int c) {
    if (override_ && url_.scheme == "file") {
      --pointer_;
      state_ = ParseState::FileHost;
      return Step::Next;
    }
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty())
        return fail("missing host");
      if (override_ == ParseState::Hostname)
        return fail("unexpected port");
      return store_host(ParseState::Port);
    }
    if (ends_host(c)) {
      --pointer_;
      if (special() && buffer_.empty())
        return fail("missing host");
      // Credentials or a port need a host, so an override may not empty it while the record has
      // either.
      if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
        return fail("missing host");
      }
      const Step step = store_host(ParseState::PathStart);
      return step == Step::Next && override_ ? Step::Done : step;
    }
    if (c == '[')
      inside_brackets_ = true;
    if (c == ']')
      inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return Step::Next;
  }

  // url_.host changes only once parsing has succeeded; the second argument tells parse_host
  // whether the scheme is non-special.
  Step store_host(ParseState next) {
    auto parsed = parse_host(buffer_, !special());
    if (!parsed)
      return fail("invalid host");
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = next;
    return Step::Next;
  }

  // Reads digits until something ends the port. An override also stops at other characters, so
  // "80abc" sets 80, but it fails without a digit.
  Step port(int c) {
    if (is_ascii_digit(c)) {
      // Saturates just past the largest port, which is all the range check needs.
      port_value_ =
          std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
      port_has_digits_ = true;
      return Step::Next;
    }
    if (ends_host(c) || override_) {
      if (port_has_digits_) {
        if (port_value_ > 65535)
          return fail("port out of range");
        const auto number = static_cast<std::uint16_t>(port_value_);
        url_.port = number == default_port(url_.scheme) ? std::nullopt
                                                        : std::optional<std::uint16_t>(number);
        port_value_ = 0;
        port_has_digits_ = false;
        if (override_)
          return Step::Done;
      }
      if (override_)
        return fail("invalid port");
      state_ = ParseState::PathStart;
      --pointer_;
      return Step::Next;
    }
    return fail("invalid port");
  }

  // The host starts out empty rather than absent, so a file URL is written with two slashes after
  // the scheme.
  Step file(int c) {
    url_.scheme = "file";
    url_.host = "";
    if (c == '/' || c == '\\') {
      state_ = ParseState::FileSlash;
      return Step::Next;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.segments = base_->segments;
      url_.query = base_->query;
      if (!begin_query_or_fragment(c) && c != kEof) {
        url_.query.reset();
        // A reference such as "C:/x" names its own drive, so the base's segments are cleared
        // instead of shortened.
        if (!starts_with_windows_drive_letter(from_pointer())) {
          shorten_path();
        } else {
          url_.segments.clear();
        }
        state_ = ParseState::Path;
        --pointer_;
      }
      return Step::Next;
    }
    state_ = ParseState::Path;
    --pointer_;
    return Step::Next;
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = ParseState::FileHost;
      return Step::Next;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->segments.empty() &&
          is_normalized_windows_drive_letter(base_->segments[0])) {
        url_.segments.push_back(base_->segments[0]);
      }
    }
    state_ = ParseState::Path;
    --pointer_;
    return Step::Next;
  }

  Step file_host(int c) {
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_.push_back(static_cast<char>(c));
      return Step::Next;
    }
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      state_ = ParseState::Path;
      return Step::Next;
    }
    if (buffer_.empty()) {
      url_.host = "";
      if (override_)
        return Step::Done;
      state_ = ParseState::PathStart;
      return Step::Next;
    }
    auto parsed = parse_host(buffer_, false);
    if (!parsed)
      return fail("invalid host");
    // "localhost" and an empty host are stored alike in file URLs.
    url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
    if (override_)
      return Step::Done;
    buffer_.clear();
    state_ = ParseState::PathStart;
    return Step::Next;
  }

  // Consumes one leading slash if there is one, since the path state expects to start at the first
  // byte of a segment.
  Step path_start(int c) {
    if (special()) {
      state_ = ParseState::Path;
      if (c != '/' && c != '\\')
        --pointer_;
      return Step::Next;
    }
    // A non-special URL may go straight to its query or fragment with an empty path.
    if (!override_ && begin_query_or_fragment(c))
      return Step::Next;
    if (c != kEof) {
      state_ = ParseState::Path;
      if (c != '/')
        --pointer_;
    } else if (override_ && !url_.host) {
      url_.segments.emplace_back();
    }
    return Step::Next;
  }

  // Gathers one segment, already encoded, and closes it at a slash or at the end of the path. With
  // an override a question mark or hash does not end the path and is encoded instead.
  Step path(int c) {
    const bool slash = is_slash(c);
    if (!(c == kEof || slash || (!override_ && (c == '?' || c == '#')))) {
      percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::Path, buffer_);
      return Step::Next;
    }
    // In "a/b/../c" the dots remove "b", leaving a and c. When they end the path, an empty segment
    // is added to keep the trailing slash, so "a/b/.." gives "/a/".
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash)
        url_.segments.emplace_back();
    } else if (is_single_dot(buffer_) && !slash) {
      url_.segments.emplace_back();
    } else if (!is_single_dot(buffer_)) {
      // As the first segment of a file URL "C|" is stored as "C:", the form that shorten_path
      // protects.
      if (url_.scheme == "file" && url_.segments.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.segments.push_back(buffer_);
    }
    buffer_.clear();
    // Under an override only a slash or the end of input gets this far, so no query or fragment is
    // opened.
    begin_query_or_fragment(c);
    return Step::Next;
  }

  Step opaque_path(int c) {
    if (begin_query_or_fragment(c) || c == kEof)
      return Step::Next;
    // A space right before the query or fragment is encoded, so that the serialisation keeps it.
    if (c == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
      url_.opaque_path_text += "%20";
      return Step::Next;
    }
    percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::C0Control, url_.opaque_path_text);
    return Step::Next;
  }

  // Collects the raw bytes and encodes them at the end, with a set chosen by the scheme: an
  // apostrophe becomes "%27" only in special URLs. Under an override a hash is part of the query
  // and gets encoded.
  Step query(int c) {
    if ((!override_ && c == '#') || c == kEof) {
      const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
      if (!url_.query)
        url_.query = "";
      *url_.query += percent_encode(buffer_, set);
      buffer_.clear();
      if (c == '#') {
        url_.fragment = "";
        state_ = ParseState::Fragment;
      }
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return Step::Next;
  }

  // Runs to the end of input, as no byte ends a fragment. The value is created here when an
  // override enters with none set.
  Step fragment(int c) {
    if (c != kEof) {
      if (!url_.fragment)
        url_.fragment = "";
      percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::Fragment, *url_.fragment);
    }
    return Step::Next;
  }

  // Owned, because remaining() and from_pointer() return views into it.
  std::string input_;
  // Borrowed, and null when there is no base.
  const UrlRecord* base_;
  // Changed in place, so a failed parse can leave it partly updated.
  UrlRecord& url_;
  std::optional<ParseState> override_;
  ParseState state_;
  // Signed, since it goes to -1 to restart at the first byte.
  std::ptrdiff_t pointer_ = 0;
  // Shared between states: a handler clears it before changing state unless the next one is meant
  // to take the text over.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::uint32_t port_value_ = 0;
  bool port_has_digits_ = false;
  std::string_view failure_;
};

}  // namespace

bool UrlRecord::is_special() const {
  return is_special_scheme(scheme);
}

// Compares exactly, so the scheme must be in lower case, as the scheme states store it.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp")
    return 21;
  if (scheme == "http" || scheme == "ws")
    return 80;
  if (scheme == "https" || scheme == "wss")
    return 443;
  return std::nullopt;
}

// Returns the reason on failure and an empty optional on success, so a true result means that
// parsing failed. Surrounding spaces are trimmed only for a full parse, since for a single
// component they are part of the value.
std::optional<std::string_view> basic_parse(std::string_view input, const UrlRecord* base,
                                            UrlRecord& url,
                                            std::optional<ParseState> state_override) {
  Parser parser(strip_and_clean(input, !state_override), base, url, state_override);
  return parser.run();
}

// Writes a slash before each segment, so one empty segment gives "/" and no segments give an empty
// string.
std::string serialize_path(const UrlRecord& url) {
  if (url.opaque_path)
    return url.opaque_path_text;
  std::string out;
  for (const std::string& segment : url.segments) {
    out += '/';
    out += segment;
  }
  return out;
}

// Writes absent and empty parts differently: an empty query still yields its question mark, a
// missing one yields nothing.
std::string serialize_url(const UrlRecord& url, bool exclude_fragment) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (url.includes_credentials()) {
      out += url.username;
      if (!url.password.empty())
        out += ":" + url.password;
      out += '@';
    }
    out += *url.host;
    if (url.port)
      out += ":" + std::to_string(*url.port);
  }
  // Without a host, a path starting with an empty segment would read back as an authority. The
  // segments "" and "x" are written "/.//x", and parsing drops the dot again.
  if (!url.host && !url.opaque_path && url.segments.size() > 1 && url.segments[0].empty()) {
    out += "/.";
  }
  out += serialize_path(url);
  if (url.query)
    out += "?" + *url.query;
  if (!exclude_fragment && url.fragment)
    out += "#" + *url.fragment;
  return out;
}

std::string serialize_origin(const UrlRecord& url) {
  if (url.scheme == "blob") {
    UrlRecord path_url;
    if (basic_parse(serialize_path(url), nullptr, path_url))
      return "null";
    if (path_url.scheme == "http" || path_url.scheme == "https")
      return serialize_origin(path_url);
    return "null";
  }
  if (url.scheme == "file" || !url.is_special() || !url.host)
    return "null";
  std::string out = url.scheme + "://" + *url.host;
  if (url.port)
    out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace scrivan::url::detail

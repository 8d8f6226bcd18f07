#include "pattern_component.hpp"

#include <algorithm>
#include <array>

namespace scrivan::url::detail {
namespace {

// Bounds the work of one match, so a pathological expression fails instead of hanging the
// caller. The unit is the engine's step count, roughly milliseconds.
constexpr int32_t kMatchTimeLimit = 500;

icu::UnicodeString to_unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// Regexp groups are written in ECMAScript syntax. The engine accepts more escapes than that
// syntax does (\A, \Q, \e, ...), so a letter escape outside ECMAScript's set is rejected here
// instead of silently meaning something else.
bool has_only_ecmascript_escapes(std::string_view regexp) {
  constexpr std::string_view kLetterEscapes = "bBcdDfknpPrsStuvwWx";
  for (std::size_t i = 0; i + 1 < regexp.size(); ++i) {
    if (regexp[i] != '\\')
      continue;
    const char next = regexp[++i];
    const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    if (letter && kLetterEscapes.find(next) == std::string_view::npos)
      return false;
  }
  return true;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The engine's "." stops at line terminators; within ASCII they are LF, VT, FF and CR.
bool wildcard_takes_all(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (byte < 0x0A || byte > 0x0D);
  });
}

bool is_plain_text(const Part& part) {
  return part.type == PartType::FixedText && part.modifier == Modifier::None;
}

bool is_plain_full_wildcard(const Part& part) {
  return part.type == PartType::FullWildcard && part.modifier == Modifier::None;
}

// Fixed texts, then at most one full wildcard with its prefix and suffix as the last part.
std::optional<DirectForm> direct_form_of(const std::vector<Part>& parts,
                                         const PatternOptions& options) {
  if (options.ignore_case)
    return std::nullopt;
  DirectForm form;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (is_plain_text(part)) {
      form.head += part.value;
    } else if (is_plain_full_wildcard(part) && i + 1 == parts.size()) {
      form.head += part.prefix;
      form.wildcard = true;
      form.tail = part.suffix;
    } else {
      return std::nullopt;
    }
  }
  // A non-ASCII text could equal input bytes the engine reads differently (invalid UTF-8).
  if (!is_ascii(form.head) || !is_ascii(form.tail))
    return std::nullopt;
  return form;
}

}  // namespace

std::expected<Component, std::string> compile_component(std::string_view input,
                                                        const EncodingCallback& encode,
                                                        const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts)
    return std::unexpected(parts.error());
  for (const Part& part : *parts) {
    if (part.type == PartType::Regexp && !has_only_ecmascript_escapes(part.value)) {
      return std::unexpected("invalid pattern: unsupported escape in regular expression \"" +
                             part.value + "\"");
    }
  }
  RegexpAndNames generated = generate_regexp(*parts, options);
  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  const uint32_t flags = options.ignore_case ? UREGEX_CASE_INSENSITIVE : 0;
  std::unique_ptr<icu::RegexPattern> regexp(
      icu::RegexPattern::compile(to_unicode(generated.regexp), flags, parse_error, status));
  if (U_FAILURE(status) || !regexp) {
    return std::unexpected("invalid pattern: bad regular expression in \"" + std::string(input) +
                           "\"");
  }
  Component component;
  component.pattern_string = generate_pattern_string(*parts, options);
  component.regexp = std::move(regexp);
  component.group_names = std::move(generated.names);
  for (const Part& part : *parts) {
    if (part.type == PartType::Regexp)
      component.has_regexp_groups = true;
  }
  component.direct = direct_form_of(*parts, options);
  return component;
}

std::optional<bool> match_directly(const Component& component, std::string_view input) {
  if (!component.direct)
    return std::nullopt;
  const DirectForm& form = *component.direct;
  if (!form.wildcard)
    return input == form.head;
  // An ASCII head or tail that the input's bytes do not carry cannot be read into it either.
  if (input.size() < form.head.size() + form.tail.size() || !input.starts_with(form.head) ||
      !input.ends_with(form.tail)) {
    return false;
  }
  const std::string_view middle =
      input.substr(form.head.size(), input.size() - form.head.size() - form.tail.size());
  if (!wildcard_takes_all(middle))
    return std::nullopt;
  return true;
}

std::expected<bool, std::string> component_matches(const Component& component,
                                                   std::string_view input) {
  if (const std::optional<bool> decided = match_directly(component, input))
    return *decided;
  return match_expression(component, input);
}

std::expected<bool, std::string> match_expression(const Component& component,
                                                  std::string_view input) {
  const icu::UnicodeString text = to_unicode(input);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(component.regexp->matcher(text, status));
  if (U_FAILURE(status) || !matcher)
    return std::unexpected("pattern match failed: no matcher");
  matcher->setTimeLimit(kMatchTimeLimit, status);
  const bool matched = matcher->matches(status);
  if (U_FAILURE(status)) {
    return std::unexpected(std::string("pattern match failed: ") + u_errorName(status));
  }
  return matched;
}

bool protocol_matches_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                                      "https", "ws",   "wss"};
  for (std::string_view scheme : kSpecialSchemes) {
    const auto matched = component_matches(protocol, scheme);
    if (matched && *matched)
      return true;
  }
  return false;
}

}  // namespace scrivan::url::detail

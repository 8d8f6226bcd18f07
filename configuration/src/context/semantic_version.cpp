/*
 * Parses, orders and formats semantic versions. Parsing peels the text from its end: build
 * metadata, then pre-release, then the three core numbers, each step leaving a shorter text for
 * the next. Identifiers are kept as text exactly as written, which lets the comparison handle
 * numeric ones of any length and lets formatting give back the parsed text. Errors travel up as
 * std::expected, and parse_semantic_version adds the full input to the message.
 */
#include "configuration/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>
#include <string>
#include <tuple>

namespace scrivan::config {
namespace {

// Empty text is not a number, so a missing part such as the middle of "1..0" is refused by
// parse_number.
bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A lone "0" is allowed; "01" and "00" are not.
bool has_leading_zero(std::string_view digits) {
  return digits.size() > 1 && digits[0] == '0';
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view text) {
  if (!is_digits(text)) {
    return std::unexpected("expected major.minor.patch");
  }
  if (has_leading_zero(text)) {
    return std::unexpected("leading zero in \"" + std::string(text) + "\"");
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits get this far, so what fails here is overflow: 18446744073709551615 still fits,
  // 18446744073709551616 does not.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected("number \"" + std::string(text) + "\" too large");
  }
  return value;
}

// "" gives one empty part and "a." two parts, so empty identifiers are seen and refused.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    // Without a further dot, dot - start is a huge count, which substr cuts down to the rest of
    // the text. After a trailing dot, start equals the size, which substr accepts and answers with
    // an empty part.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

// `numeric_rule` rejects leading zeros in all-digit identifiers (pre-release only).
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       std::string_view part_name,
                                                                       bool numeric_rule) {
  std::vector<std::string> identifiers;
  for (std::string_view identifier : split_dots(text)) {
    if (identifier.empty()) {
      return std::unexpected("empty " + std::string(part_name) + " identifier");
    }
    if (!std::ranges::all_of(identifier, is_identifier_char)) {
      return std::unexpected("invalid character in " + std::string(part_name) + " \"" +
                             std::string(identifier) + "\"");
    }
    // "rc.01" is refused as a pre-release, while "001" is valid build metadata. "0a" passes under
    // either rule because it is not all digits.
    if (numeric_rule && is_digits(identifier) && has_leading_zero(identifier)) {
      return std::unexpected("leading zero in " + std::string(part_name) + " \"" +
                             std::string(identifier) + "\"");
    }
    identifiers.emplace_back(identifier);
  }
  return identifiers;
}

// Cuts the part after `separator` off the end of `text` into `identifiers`; without the
// separator both stay as they are.
std::expected<void, std::string> cut_off_part(std::string_view& text, char separator,
                                              std::string_view part_name, bool numeric_rule,
                                              std::vector<std::string>& identifiers) {
  // The first separator counts, so "1.0.0-rc-1" has the single pre-release identifier "rc-1". A
  // separator with nothing after it gives one empty identifier and fails.
  const auto at = text.find(separator);
  if (at == std::string_view::npos) {
    return {};
  }
  auto parsed = parse_identifiers(text.substr(at + 1), part_name, numeric_rule);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  identifiers = std::move(*parsed);
  // The caller's view shrinks to what stood before the separator, ready for the next cut.
  text = text.substr(0, at);
  return {};
}

std::expected<SemanticVersion, std::string> parse_parts(std::string_view text) {
  // "1.0.0-rc.6+build.5" first loses "build.5", then "rc.6", and leaves "1.0.0" for the core
  // numbers.
  SemanticVersion version;
  // Build metadata first: its identifiers may contain "-".
  if (auto cut = cut_off_part(text, '+', "build metadata", false, version.build_metadata); !cut) {
    return std::unexpected(cut.error());
  }
  if (auto cut = cut_off_part(text, '-', "pre-release", true, version.pre_release); !cut) {
    return std::unexpected(cut.error());
  }
  const auto core = split_dots(text);
  if (core.size() != 3) {
    return std::unexpected("expected major.minor.patch");
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < core.size(); ++i) {
    auto number = parse_number(core[i]);
    if (!number) {
      return std::unexpected(number.error());
    }
    *fields[i] = *number;
  }
  return version;
}

// Numeric identifiers compare as numbers (no leading zeros, so by length, then by digits) and
// rank below alphanumeric ones, which compare in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // "9" ranks below "10" because it is shorter, where plain text order would put it above.
    // Nothing is converted, so identifiers beyond 64 bits compare correctly too.
    if (a.size() != b.size()) {
      return a.size() <=> b.size();
    }
    return a <=> b;
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a <=> b;
}

std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  // A version without a pre-release part ranks above any with one.
  if (a.empty() || b.empty()) {
    // The sizes are swapped on purpose: for an empty `a` and `b` of "rc.6" this is 2 <=> 0, so `a`
    // is greater. Two empty lists compare equal.
    return b.size() <=> a.size();
  }
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) {
      return order;
    }
  }
  // With all shared identifiers equal the longer list ranks higher: "rc" comes before "rc.6".
  return a.size() <=> b.size();
}

std::string join_dots(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    // The dot depends on text already written, so an empty first identifier would lose its dot.
    // The parser never yields empty identifiers.
    if (!text.empty()) {
      text += '.';
    }
    text += identifier;
  }
  return text;
}

}  // namespace

std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order =
          std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0) {
    return order;
  }
  return compare_pre_release(a.pre_release, b.pre_release);
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  auto version = parse_parts(text);
  if (!version) {
    // "1.0" gives: invalid semantic version "1.0": expected major.minor.patch.
    return std::unexpected("invalid semantic version \"" + std::string(text) +
                           "\": " + version.error());
  }
  return version;
}

std::string format_semantic_version(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // An empty list means the part is absent, so its "-" or "+" is left out as well.
  if (!version.pre_release.empty()) {
    text += '-' + join_dots(version.pre_release);
  }
  if (!version.build_metadata.empty()) {
    text += '+' + join_dots(version.build_metadata);
  }
  return text;
}

}  // namespace scrivan::config

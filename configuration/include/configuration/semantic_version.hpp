// Semantic versions (SemVer 2.0.0): parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace scrivan::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-" and after "+"; empty when the part is absent.
  std::vector<std::string> pre_release;
  std::vector<std::string> build_metadata;

  // Equality is structural; ordering is precedence, which ignores build metadata, so two
  // versions that differ only there are equivalent but not equal.
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
  friend std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
};

// Accepts exactly the SemVer 2.0.0 grammar: no prefix, no blanks, no leading zeros in numeric
// parts or numeric pre-release identifiers, no empty identifiers. Numbers must fit 64 bits.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// The canonical text, for example "1.0.0-rc.6+build.5".
std::string format_semantic_version(const SemanticVersion& version);

}  // namespace scrivan::config

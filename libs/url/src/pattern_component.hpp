#pragma once

#include <unicode/regex.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern_parser.hpp"

namespace scrivan::url::detail {

// A component that is fixed text, possibly followed by one full wildcard between fixed texts,
// decided by comparing bytes: most components of real patterns are of this form.
struct DirectForm {
  std::string head;  // the input must begin with it
  bool wildcard = false;
  std::string tail;  // with a wildcard: the input must end with it
};

// One compiled component of a URL pattern.
struct Component {
  std::string pattern_string;
  std::unique_ptr<icu::RegexPattern> regexp;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  // Absent when only the expression can decide (groups, modifiers, ignored case, non-ASCII).
  std::optional<DirectForm> direct;
};

std::expected<Component, std::string> compile_component(std::string_view input,
                                                        const EncodingCallback& encode,
                                                        const PatternOptions& options);

// Whether the whole of `input` matches; an error when the engine cannot decide.
std::expected<bool, std::string> component_matches(const Component& component,
                                                   std::string_view input);

// The answer of the direct form, the same as the expression's, without allocating; nothing when
// the component has no direct form or the input holds what only the expression can judge.
std::optional<bool> match_directly(const Component& component, std::string_view input);

// The answer of the compiled expression alone.
std::expected<bool, std::string> match_expression(const Component& component,
                                                  std::string_view input);

bool protocol_matches_special_scheme(const Component& protocol);

}  // namespace scrivan::url::detail

#pragma once

#include <unicode/regex.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern_parser.hpp"

namespace scrivan::url::detail {

// One compiled component of a URL pattern.
struct Component {
  std::string pattern_string;
  std::unique_ptr<icu::RegexPattern> regexp;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
};

std::expected<Component, std::string> compile_component(std::string_view input,
                                                        const EncodingCallback& encode,
                                                        const PatternOptions& options);

// Whether the whole of `input` matches; an error when the engine cannot decide.
std::expected<bool, std::string> component_matches(const Component& component,
                                                   std::string_view input);

bool protocol_matches_special_scheme(const Component& protocol);

}  // namespace scrivan::url::detail

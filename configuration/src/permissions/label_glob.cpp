#include <fnmatch.h>

#include <array>
#include <cstring>

#include "configuration/permissions.hpp"

namespace scrivan::config {
namespace {

constexpr std::string_view glob_syntax = "*?[\\";

// Labels up to this length are handed to the matcher from the stack.
constexpr std::size_t stack_label_size = 256;

bool fnmatch_label(const std::string& glob, std::string_view label) {
  if (label.size() < stack_label_size) {
    std::array<char, stack_label_size> terminated;
    std::memcpy(terminated.data(), label.data(), label.size());
    terminated[label.size()] = '\0';
    return fnmatch(glob.c_str(), terminated.data(), 0) == 0;
  }
  const std::string whole(label);
  return fnmatch(glob.c_str(), whole.c_str(), 0) == 0;
}

}  // namespace

std::expected<LabelGlob, std::string> LabelGlob::compile(std::string_view text) {
  // The matcher sees C strings: a NUL would silently cut the pattern short.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("invalid label glob: it contains a NUL character"));
  }
  const bool literal = text.find_first_of(glob_syntax) == std::string_view::npos;
  return LabelGlob(std::string(text), literal);
}

bool LabelGlob::matches_wildcards(std::string_view label) const {
  // A label with a NUL would be compared only up to it, so it can never match the whole label.
  if (label.find('\0') != std::string_view::npos)
    return false;
  return fnmatch_label(text_, label);
}

}  // namespace scrivan::config

#include <fnmatch.h>

#include "configuration/permissions.hpp"

namespace scrivan::config {

std::expected<LabelGlob, std::string> LabelGlob::compile(std::string_view text) {
  // The matcher sees C strings: a NUL would silently cut the pattern short.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("invalid label glob: it contains a NUL character"));
  }
  return LabelGlob(std::string(text));
}

bool LabelGlob::matches(std::string_view label) const {
  // A label with a NUL would be compared only up to it, so it can never match the whole label.
  if (label.find('\0') != std::string_view::npos)
    return false;
  const std::string whole(label);
  return fnmatch(text_.c_str(), whole.c_str(), 0) == 0;
}

}  // namespace scrivan::config

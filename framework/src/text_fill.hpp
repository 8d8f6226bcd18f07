// Fills each "{}" of a message pattern with the next text, in order (the standard library here
// has no std::format). Patterns stay written exactly as the messages read.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace scrivan::framework::detail {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> texts) {
  std::string result;
  auto next = texts.begin();
  for (std::size_t at = 0; at < pattern.size();) {
    const auto slot = pattern.find("{}", at);
    if (slot == std::string_view::npos || next == texts.end()) {
      result.append(pattern.substr(at));
      break;
    }
    result.append(pattern.substr(at, slot - at)).append(*next++);
    at = slot + 2;
  }
  return result;
}

}  // namespace scrivan::framework::detail

// Readable test output for results, and the case of a table of page commands.
#pragma once

#include <ostream>
#include <string>

#include "framework/result.hpp"

namespace std {
// Found by argument-dependent lookup for std::expected.
template <class T>
void PrintTo(const expected<T, string>& result, ostream* out) {
  if (result)
    *out << "value " << ::testing::PrintToString(*result);
  else
    *out << "error \"" << result.error() << '"';
}
inline void PrintTo(const expected<void, string>& result, ostream* out) {
  if (result)
    *out << "success";
  else
    *out << "error \"" << result.error() << '"';
}
}  // namespace std

namespace scrivan::framework {
// One row of a command table test: the call and the answer it must get.
struct CommandCase {
  std::string name;
  Json arguments;
  Result<Json> answer;
};

inline void PrintTo(const CommandCase& c, std::ostream* out) {
  *out << c.name << ' ' << c.arguments.dump();
}
}  // namespace scrivan::framework

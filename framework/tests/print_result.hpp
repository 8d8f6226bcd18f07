// Readable test output for results.
#pragma once

#include <ostream>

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

// The readable name of a type, for diagnostics about shared state.
#pragma once

#include <string_view>

namespace scrivan::framework::detail {

// "scrivan::shell::TrayTitle" for scrivan::shell::TrayTitle (taken from the compiler's
// function signature, so no run-time demangling is needed).
template <class T>
constexpr std::string_view type_name() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "T = ";
  constexpr auto start = signature.find(marker) + marker.size();
  constexpr auto end = signature.find_first_of(";]", start);
  return signature.substr(start, end - start);
}

}  // namespace scrivan::framework::detail

// Basic vocabulary of the framework: results with display texts, and JSON values.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace scrivan::framework {

// The error is the display text shown to the user or sent to the page.
template <class T>
using Result = std::expected<T, std::string>;

using Json = nlohmann::json;

}  // namespace scrivan::framework

/*
 * Converts a scope value to JSON by visiting its variant. Lists and maps call back into
 * scope_datum_to_json for each element, so nesting is followed to any depth, and the first error
 * found travels up unchanged.
 */
#include <cmath>

#include "configuration/permissions.hpp"

namespace scrivan::config {
namespace {

using JsonResult = std::expected<nlohmann::json, std::string>;

struct ToJson {
  JsonResult operator()(std::monostate) const { return nlohmann::json(nullptr); }
  JsonResult operator()(bool value) const { return nlohmann::json(value); }
  JsonResult operator()(std::int64_t value) const {
    // Non-negative integers keep the unsigned JSON kind, negative ones the signed kind.
    if (value >= 0)
      return nlohmann::json(static_cast<std::uint64_t>(value));
    return nlohmann::json(value);
  }
  JsonResult operator()(double value) const {
    // NaN and the infinities are rejected because the JSON library would write them out as null,
    // silently changing the value.
    if (!std::isfinite(value)) {
      return std::unexpected(std::string("a scope number that is not finite has no JSON form"));
    }
    return nlohmann::json(value);
  }
  JsonResult operator()(const std::string& value) const { return nlohmann::json(value); }
  JsonResult operator()(const ScopeDatum::List& values) const {
    nlohmann::json array = nlohmann::json::array();
    for (const ScopeDatum& value : values) {
      auto element = scope_datum_to_json(value);
      // One failing element fails the whole list; the elements converted so far are discarded.
      if (!element)
        return element;
      array.push_back(std::move(*element));
    }
    return array;
  }
  JsonResult operator()(const ScopeDatum::Map& values) const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values) {
      auto element = scope_datum_to_json(value);
      // As with lists, an error in one value discards the partly built object.
      if (!element)
        return element;
      object[key] = std::move(*element);
    }
    return object;
  }
};

}  // namespace

std::expected<nlohmann::json, std::string> scope_datum_to_json(const ScopeDatum& datum) {
  return std::visit(ToJson{}, datum.value);
}

}  // namespace scrivan::config

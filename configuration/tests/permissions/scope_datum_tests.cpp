/*
 * Checks scope_datum_to_json over the kinds of scope value, comparing both the value and the JSON
 * type, and requires an empty result where a number has no JSON form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "configuration/permissions.hpp"

namespace scrivan::config {
namespace {

struct JsonCase {
  ScopeDatum datum;
  nlohmann::json json;
  nlohmann::json::value_t kind;
};

TEST(ScopeDatumJson, KeepsEveryKind) {
  ScopeDatum::Map map;
  map.emplace("path", ScopeDatum{std::string("$APPDATA/*")});
  map.emplace("depth", ScopeDatum{std::int64_t{2}});
  // The expected kind is listed separately because the sign decides it: the signed datum 7 must
  // become number_unsigned, while -7 stays number_integer.
  const JsonCase cases[] = {
      {ScopeDatum{}, nullptr, nlohmann::json::value_t::null},
      {ScopeDatum{true}, true, nlohmann::json::value_t::boolean},
      {ScopeDatum{std::int64_t{-7}}, -7, nlohmann::json::value_t::number_integer},
      {ScopeDatum{std::int64_t{7}}, 7, nlohmann::json::value_t::number_unsigned},
      {ScopeDatum{0.5}, 0.5, nlohmann::json::value_t::number_float},
      {ScopeDatum{std::string("$HOME")}, "$HOME", nlohmann::json::value_t::string},
      {ScopeDatum{ScopeDatum::List{ScopeDatum{false}, ScopeDatum{std::string("x")}}},
       nlohmann::json::array({false, "x"}), nlohmann::json::value_t::array},
      {ScopeDatum{map}, nlohmann::json{{"depth", 2}, {"path", "$APPDATA/*"}},
       nlohmann::json::value_t::object},
  };
  for (const JsonCase& c : cases) {
    const auto json = scope_datum_to_json(c.datum);
    ASSERT_TRUE(json.has_value()) << c.json;
    EXPECT_EQ(*json, c.json);
    // JSON equality treats 7 as equal whether stored signed or unsigned, so the comparison above
    // cannot detect a wrong number kind.
    EXPECT_EQ(json->type(), c.kind) << c.json;
  }
}

TEST(ScopeDatumJson, NonFiniteNumbersHaveNoJsonForm) {
  for (double value : {std::numeric_limits<double>::infinity(), -HUGE_VAL, std::nan("")}) {
    EXPECT_FALSE(scope_datum_to_json(ScopeDatum{value}).has_value()) << value;
    // One non-finite number inside a list makes the whole conversion fail; it is neither skipped
    // nor replaced by null.
    EXPECT_FALSE(scope_datum_to_json(ScopeDatum{ScopeDatum::List{ScopeDatum{value}}}).has_value());
  }
}

}  // namespace
}  // namespace scrivan::config

/*
 * Runs decode_utf8 over a table of byte strings, comparing each result with the expected code
 * points or with nothing for invalid input.
 */
#include "utf8_code_points.hpp"

#include <gtest/gtest.h>

namespace scrivan::platform {
namespace {

// Empty text expects an empty string, which is a different result from the nullopt of invalid
// text.
struct DecodeCase {
  std::string text;
  std::optional<std::u32string> code_points;
};

class DecodeUtf8 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8, GivesTheCodePointsOfValidTextOnly) {
  EXPECT_EQ(decode_utf8(GetParam().text), GetParam().code_points);
}

// In the third case C3 A9 joins the low bits 3 and 0x29 as 3 * 64 + 41 = 233, which is U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8,
    ::testing::Values(DecodeCase{"", U""}, DecodeCase{"ok", U"ok"},
                      DecodeCase{"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", U"café — 😀"},
                      DecodeCase{"\xC3", std::nullopt},              // cut short
                      DecodeCase{"a\xE2\x80", std::nullopt},         // cut short
                      DecodeCase{"\xC0\xAF", std::nullopt},          // overlong
                      DecodeCase{"\xED\xA0\x80", std::nullopt},      // surrogate
                      DecodeCase{"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
                      DecodeCase{"\x80", std::nullopt},              // stray continuation
                      DecodeCase{"\xC3\x28", std::nullopt}));        // bad continuation

}  // namespace
}  // namespace scrivan::platform

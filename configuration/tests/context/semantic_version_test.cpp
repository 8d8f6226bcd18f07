/*
 * Runs version texts through parse_semantic_version and checks the outcome in three ways. Accepted
 * texts must give the expected parts and format back to the identical text, and refused texts must
 * give an error that quotes them. Parsed values must then order by precedence, with the ordering
 * tests building their operands through version(). The first two checks are table driven, so a new
 * rule usually needs just a new row.
 */
#include "configuration/semantic_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivan::config {
namespace {

// The braces for expected fill the three numbers, then the pre-release identifiers, then the build
// identifiers, so {1, 0, 0, {"rc", "6"}, {}} stands for 1.0.0-rc.6.
struct ValidCase {
  std::string text;
  SemanticVersion expected;
};

class ValidSemanticVersion : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidSemanticVersion, ParsesIntoItsPartsAndFormatsBack) {
  const auto& [text, expected] = GetParam();
  const auto parsed = parse_semantic_version(text);
  // Stops here on failure, because the lines below dereference the result.
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, expected);
  EXPECT_EQ(format_semantic_version(*parsed), text);
}

// The first plus ends the pre-release part, so the hyphens in +0.build.1-rc.10000aaa-kk-0.1 are
// plain identifier characters. Leading zeros survive in build identifiers (001) and in mixed ones
// (0A). 18446744073709551615 is the largest unsigned 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidSemanticVersion,
    testing::Values(ValidCase{"1.0.0-rc.6", {1, 0, 0, {"rc", "6"}, {}}},
                    ValidCase{"0.0.0", {0, 0, 0, {}, {}}}, ValidCase{"1.2.3", {1, 2, 3, {}, {}}},
                    ValidCase{"10.20.30", {10, 20, 30, {}, {}}},
                    ValidCase{"1.1.2-prerelease+meta", {1, 1, 2, {"prerelease"}, {"meta"}}},
                    ValidCase{"1.0.0-alpha.beta.1", {1, 0, 0, {"alpha", "beta", "1"}, {}}},
                    ValidCase{"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
                    ValidCase{"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
                    ValidCase{"1.0.0+0.build.1-rc.10000aaa-kk-0.1",
                              {1, 0, 0, {}, {"0", "build", "1-rc", "10000aaa-kk-0", "1"}}},
                    ValidCase{"1.0.0-rc.1+build.001", {1, 0, 0, {"rc", "1"}, {"build", "001"}}},
                    ValidCase{"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, {}, {}}},
                    ValidCase{"1.0.0-0", {1, 0, 0, {"0"}, {}}}));

class InvalidSemanticVersion : public testing::TestWithParam<std::string> {};

TEST_P(InvalidSemanticVersion, IsRefusedWithTheTextNamed) {
  const auto parsed = parse_semantic_version(GetParam());
  ASSERT_FALSE(parsed.has_value());
  // Pins just the prefix, which leaves the reason after the colon free to change.
  EXPECT_TRUE(parsed.error().starts_with("invalid semantic version \"" + GetParam() + "\": "))
      << parsed.error();
}

// Several rows sit one step from a valid text: 18446744073709551616 is one past the 64-bit limit,
// and 1.2.3-01 has a leading zero in a purely numeric pre-release identifier.
INSTANTIATE_TEST_SUITE_P(Table, InvalidSemanticVersion,
                         testing::Values("", "1", "1.2", "1.2.3.4", "01.1.1", "1.02.3", "1.2.03",
                                         "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.-3", "1.2.3-", "1.2.3+",
                                         "1.2.3-rc..1", "1.2.3-rc.", "1.2.3-.rc", "1.2.3-01",
                                         "1.2.3-rc.06", "1.2.3+build..1", "1.2.3-rc_1", "1.2.3+bü",
                                         "1..3", "a.b.c", "18446744073709551616.0.0",
                                         "1.2.3-rc+a+b"));

// A text that does not parse records a failure and yields a default version, so the calling test
// carries on.
SemanticVersion version(const std::string& text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersionPrecedence, FollowsTheStandardChain) {
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                              "1.0.0-rc.1",  "1.0.0-rc.6",    "1.0.0",
                                              "1.0.1",       "1.1.0",         "2.0.0",
                                              "2.1.0",       "2.1.1",         "10.0.0"};
  // Compares every pair rather than neighbours alone, so the 15 texts give 105 pairs, each checked
  // in both directions.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_LT(version(ascending[i]), version(ascending[j]))
          << ascending[i] << " < " << ascending[j];
      EXPECT_GT(version(ascending[j]), version(ascending[i]));
    }
  }
}

// The 20-digit identifier exceeds 64 bits, so it has to be compared without conversion to such an
// integer. As plain text, rc.10 would sort before rc.9.
TEST(SemanticVersionPrecedence, ComparesLongNumericIdentifiersAsNumbers) {
  EXPECT_LT(version("1.0.0-9"), version("1.0.0-99999999999999999999"));
  EXPECT_LT(version("1.0.0-99999999999999999999"), version("1.0.0-a"));
  EXPECT_LT(version("1.0.0-rc.9"), version("1.0.0-rc.10"));
}

// Ordering and equality disagree here on purpose: the two values are equivalent under <=> yet
// unequal under ==. A container ordered by < would therefore treat them as one key.
TEST(SemanticVersionPrecedence, IgnoresBuildMetadataButEqualityDoesNot) {
  const auto plain = version("1.0.0-rc.6");
  const auto built = version("1.0.0-rc.6+build.7");
  EXPECT_TRUE(std::is_eq(plain <=> built));
  EXPECT_NE(plain, built);
  EXPECT_EQ(plain, version("1.0.0-rc.6"));
}

}  // namespace
}  // namespace scrivan::config

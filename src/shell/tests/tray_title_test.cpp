/*
 * Checks the pure function that turns a badge count and an optional marker into the tray title,
 * and the bytes of the three markers. No application is involved.
 */
#include "shell/tray_title.hpp"

#include <gtest/gtest.h>

namespace scrivan::shell {
namespace {

struct TitleCase {
  std::uint32_t count;
  TrayMarker marker;
  std::optional<std::string> title;
};

class TrayTitleRule : public testing::TestWithParam<TitleCase> {};

TEST_P(TrayTitleRule, CombinesCountAndMarker) {
  EXPECT_EQ(tray_title_text(GetParam().count, GetParam().marker), GetParam().title);
}

// A count of 0 is left out instead of shown as "0", and with no marker either there is no title at
// all. The largest 32-bit count is written in full, without a cap.
INSTANTIATE_TEST_SUITE_P(Cases, TrayTitleRule,
                         testing::Values(TitleCase{0, std::nullopt, std::nullopt},
                                         TitleCase{1, listening_marker, "1 \u25CF"},
                                         TitleCase{3, listening_marker, "3 \u25CF"},
                                         TitleCase{10, permission_required_marker, "10 \u26A0"},
                                         TitleCase{2, std::nullopt, "2"},
                                         TitleCase{4294967295u, std::nullopt, "4294967295"},
                                         TitleCase{0, transcribing_marker, "\u25CC"},
                                         TitleCase{0, permission_required_marker, "\u26A0"}));

// size() counts bytes, not characters: U+25CF is one character but encodes as E2 97 8F.
TEST(TrayMarkers, AreThreeBytesOfUtf8Each) {
  for (const auto marker : {listening_marker, transcribing_marker, permission_required_marker}) {
    EXPECT_EQ(marker.size(), 3u);
  }
  EXPECT_EQ(listening_marker, "\xE2\x97\x8F");
  EXPECT_EQ(transcribing_marker, "\xE2\x97\x8C");
  EXPECT_EQ(permission_required_marker, "\xE2\x9A\xA0");
}

}  // namespace
}  // namespace scrivan::shell

/*
 * Checks the built-in window icon by its size, its colour counts and sample positions, then checks
 * that an application context hands out the same pixel storage. Pixels are read as four bytes
 * each, red, green, blue and alpha, stored row by row.
 */
#include "configuration/window_icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "configuration/app_context.hpp"

namespace scrivan::config {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kNavy = {10, 22, 40};
constexpr Rgb kWhite = {255, 255, 255};

struct PixelCounts {
  std::size_t opaque = 0;
  std::size_t navy = 0;
  std::size_t white = 0;
};

// Opacity and colour are counted independently, so a transparent navy pixel would still count as
// navy. The loop bound skips an incomplete pixel at the end.
PixelCounts count_pixels(const Image& image) {
  PixelCounts counts;
  for (std::size_t at = 0; at + 4 <= image.rgba.size(); at += 4) {
    const Rgb rgb = {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
    counts.opaque += image.rgba[at + 3] == 255 ? 1 : 0;
    counts.navy += rgb == kNavy ? 1 : 0;
    counts.white += rgb == kWhite ? 1 : 0;
  }
  return counts;
}

TEST(DefaultWindowIcon, Is32By32With4096BytesOfPixels) {
  const Image icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

// 617 navy and 407 white add up to 1024, which is 32 x 32, so no pixel has a third colour such as
// a blended edge.
TEST(DefaultWindowIcon, IsFullyOpaqueWhiteArtworkOnNavy) {
  const PixelCounts counts = count_pixels(default_window_icon());
  EXPECT_EQ(counts.opaque, 1024u);
  EXPECT_EQ(counts.navy, 617u);
  EXPECT_EQ(counts.white, 407u);
}

TEST(DefaultWindowIcon, HasNavyBorderAndWhiteCentre) {
  const Image icon = default_window_icon();
  const auto rgb_at = [&](std::size_t x, std::size_t y) {
    // For (8, 16) this gives (16 * 32 + 8) * 4 = 2080, the offset of the red byte.
    const std::size_t at = (y * icon.width + x) * 4;
    return Rgb{icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2]};
  };
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(rgb_at(i, 0), kNavy);
    EXPECT_EQ(rgb_at(i, 31), kNavy);
    EXPECT_EQ(rgb_at(0, i), kNavy);
    EXPECT_EQ(rgb_at(31, i), kNavy);
  }
  EXPECT_EQ(rgb_at(8, 16), kWhite);  // the page behind the letter
}

TEST(DefaultWindowIcon, ContextRefersToTheConstantPixels) {
  const AppContext context = build_app_context({});
  const auto icon = context_window_icon(context);
  ASSERT_TRUE(icon.has_value());
  // Equal addresses, not just equal bytes, show that the context refers to the shared pixels
  // instead of holding a copy.
  EXPECT_EQ(icon->rgba.data(), default_window_icon().rgba.data());
  EXPECT_EQ(icon->rgba.size(), 4096u);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
}

}  // namespace
}  // namespace scrivan::config

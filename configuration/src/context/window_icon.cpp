/*
 * Draws the window icon from text while the program is being compiled, so no image file is read or
 * decoded at run time. The drawing is first checked for its shape and then expanded into one
 * constant array of four-byte pixels, which default_window_icon passes on together with the width
 * and height.
 */
#include "configuration/window_icon.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace scrivan::config {
namespace {

constexpr std::size_t kSide = 32;

// '#' is a white pixel, '.' a navy one.
constexpr std::array<std::string_view, kSide> kArtwork = {
    "................................", "................................",
    ".......###########..............", "......############.#............",
    "......############.##...........", "......############.###..........",
    "......############.####.........", "......############.#####........",
    "......############.######.......", "......############..............",
    "......###################.......", "......#######......#######......",
    "......#####..........#####......", "......####....####....####......",
    "......####...######...####......", "......####...#############......",
    "......####....############......", "......#####.........######......",
    "......######.........#####......", "......############....####......",
    "......#############...####......", "......####...######...####......",
    "......####....####....####......", "......#####..........#####......",
    "......#######......#######......", "......####################......",
    "......####################......", "......###..............###......",
    "......####################......", ".......##################.......",
    "................................", "................................",
};

constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kNavy = {10, 22, 40, 255};

// Cells are written row by row, so the cell at a given row and column starts at byte (row * 32 +
// column) * 4. The first white cell, row 2 and column 7, starts at byte 284.
constexpr std::array<std::uint8_t, kSide * kSide * 4> expand_artwork() {
  std::array<std::uint8_t, kSide * kSide * 4> pixels{};
  std::size_t at = 0;
  for (std::string_view row : kArtwork) {
    for (char cell : row) {
      for (std::uint8_t channel : cell == '#' ? kWhite : kNavy) {
        pixels[at++] = channel;
      }
    }
  }
  return pixels;
}

// A row left out of kArtwork would still compile as an empty view at the end of the array; the
// size test catches it.
constexpr bool artwork_is_well_formed() {
  std::size_t navy = 0;
  for (std::string_view row : kArtwork) {
    if (row.size() != kSide) {
      return false;
    }
    for (char cell : row) {
      if (cell != '#' && cell != '.') {
        return false;
      }
      navy += cell == '.' ? 1 : 0;
    }
  }
  // Of the 1024 cells, 617 navy ones leave 407 white. Redrawing the icon means counting again and
  // changing this number.
  return navy == 617;
}
static_assert(artwork_is_well_formed(), "the icon is 32 x 32 with 617 navy pixels");

constexpr auto kPixels = expand_artwork();

}  // namespace

Image default_window_icon() {
  return Image{kSide, kSide, kPixels};
}

}  // namespace scrivan::config

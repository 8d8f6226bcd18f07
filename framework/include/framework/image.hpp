// An owned RGBA image, as used for window and tray icons.
#pragma once

#include <cstdint>
#include <vector>

namespace scrivan::framework {

// 4 bytes a pixel (red, green, blue, alpha), row by row, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace scrivan::framework

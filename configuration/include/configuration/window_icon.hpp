// The default window icon, compiled in as constant pixel data.
#pragma once

#include <cstdint>
#include <span>

namespace scrivan::config {

// An RGBA image, 4 bytes a pixel, row by row. The pixels are borrowed, not owned.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// 32 x 32, white artwork (a letter page with a turned corner and an "S") on a navy field,
// fully opaque. The pixels live in constant data for the life of the process.
Image default_window_icon();

}  // namespace scrivan::config

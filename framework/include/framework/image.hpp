// An owned RGBA image, as used for window and tray icons.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "framework/result.hpp"

namespace scrivan::framework {

// 4 bytes a pixel (red, green, blue, alpha), row by row, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// Pixels as given: fails unless there are width * height * 4 bytes and neither side is 0.
Result<RgbaImage> make_rgba_image(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height);
// The pixels of a PNG or ICO file's bytes (the largest image of an ICO); other formats fail.
// Any thread.
Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);
// The same for a file.
Result<RgbaImage> read_image_file(const std::filesystem::path& file);

}  // namespace scrivan::framework

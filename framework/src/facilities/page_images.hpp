// Images a page creates (page name "image") and the image arguments of menus and tray icons.
// Private to the framework.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/image.hpp"

namespace scrivan::framework::detail {

// An image the page holds by resource id.
struct PageImage {
  RgbaImage image;
};

class ImageFacility : public Facility {
 public:
  std::string_view page_name() const override { return "image"; }
  std::span<const PageCommand> page_commands() const override;
};

// An image argument: an image resource id, a file path in the page's file scope, PNG or ICO
// bytes, or {rgba, width, height}. Errors name the argument `key`.
Result<RgbaImage> image_argument(const CommandCall& call, std::string_view key, const Json& value);

// Reads a file the page named as an image, if the page's file scope holds it.
Result<RgbaImage> image_from_page_path(const CommandCall& call, std::string_view path);

}  // namespace scrivan::framework::detail

// The image service's page commands: images from pixels, from PNG or ICO bytes, or from a file
// in the page's file scope, and their pixels and size.
#include <filesystem>

#include "facility_support.hpp"
#include "framework/command_table.hpp"
#include "framework/resources.hpp"
#include "framework/scope_access.hpp"
#include "page_images.hpp"

namespace scrivan::framework::detail {
namespace {

constexpr auto at_once = CommandRuns::AtOnce;

// The image is moved into a shared PageImage with page life; the three creating commands all end
// here, so they answer the page in the same form.
Json add_image(const CommandCall& call, RgbaImage image) {
  return add_resource(call, ResourceLife::Page,
                      std::make_shared<PageImage>(PageImage{std::move(image)}));
}

// Arguments are read in the order rgba, width, height, and the first one that fails gives the
// error.
Result<Json> from_pixels(const CommandCall& call) {
  auto rgba = command_argument<Bytes>(call, "rgba");
  if (!rgba)
    return std::unexpected(rgba.error());
  auto width = command_argument<std::uint32_t>(call, "width");
  if (!width)
    return std::unexpected(width.error());
  auto height = command_argument<std::uint32_t>(call, "height");
  if (!height)
    return std::unexpected(height.error());
  auto image = make_rgba_image(std::move(*rgba), *width, *height);
  if (!image)
    return std::unexpected(image.error());
  return add_image(call, std::move(*image));
}

Result<Json> from_bytes(const CommandCall& call) {
  auto bytes = command_argument<Bytes>(call, "bytes");
  if (!bytes)
    return std::unexpected(bytes.error());
  auto image = decode_image(*bytes);
  if (!image)
    return std::unexpected(image.error());
  return add_image(call, std::move(*image));
}

Result<Json> from_path(const CommandCall& call) {
  auto path = command_argument<std::string>(call, "path");
  if (!path)
    return std::unexpected(path.error());
  auto image = image_from_page_path(call, *path);
  if (!image)
    return std::unexpected(image.error());
  return add_image(call, std::move(*image));
}

// Answers with Bytes rather than Json. The pixels are copied out, because the image resource keeps
// its own.
Result<Bytes> pixels(const CommandCall& call) {
  auto image = resource_argument<PageImage>(call);
  if (!image)
    return std::unexpected(image.error());
  return (*image)->image.rgba;
}

Result<Json> image_size(const CommandCall& call) {
  auto image = resource_argument<PageImage>(call);
  if (!image)
    return std::unexpected(image.error());
  return Json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
}

constexpr PageCommand image_commands[] = {
    command_entry<from_pixels>("new", at_once),
    command_entry<from_bytes>("from_bytes", at_once),
    command_entry<from_path>("from_path", at_once),
    command_entry<pixels>("rgba", at_once),
    command_entry<image_size>("size", at_once),
};

// Builds an image from raw pixels held in an object; unlike an array argument, rgba here is not
// decoded as an image file.
Result<RgbaImage> image_from_object(const CommandCall& call, std::string_view key,
                                    const Json& value) {
  // A missing field yields a reference to a static null, so it goes through the same reader as a
  // field that is present. The static outlives the call, which keeps the returned reference valid.
  const auto field = [&](const char* name) -> const Json& {
    static const Json missing;
    const auto found = value.find(name);
    return found == value.end() ? missing : *found;
  };
  auto rgba = read_json_as<Bytes>(field("rgba"));
  auto width = read_json_as<std::uint32_t>(field("width"));
  auto height = read_json_as<std::uint32_t>(field("height"));
  // All three fields are read before this test, so one message covers whichever of them is wrong.
  if (!rgba || !width || !height)
    return std::unexpected(invalid_argument_text(
        call, key, "an image object needs rgba (bytes), width and height (numbers)"));
  return make_rgba_image(std::move(*rgba), *width, *height);
}

}  // namespace

std::span<const PageCommand> ImageFacility::page_commands() const {
  return image_commands;
}

Result<RgbaImage> image_from_page_path(const CommandCall& call, std::string_view path) {
  const std::filesystem::path file(path);
  const auto* scope = page_file_scope(call.application());
  // The order matters: the null test must come before scope is used. A relative path, an
  // application without a file scope and a path outside the scope all get the same message.
  if (!file.is_absolute() || scope == nullptr || !scope->allows(file))
    return std::unexpected("forbidden path: " + std::string(path));
  return read_image_file(file);
}

// The JSON type alone picks the source: a number is a resource id, a string a path, an array the
// bytes of an image file, an object raw pixels. So 7 looks up resource 7, while "7" is a relative
// path and is refused.
Result<RgbaImage> image_argument(const CommandCall& call, std::string_view key, const Json& value) {
  // True for negative and fractional numbers too; whether the value fits an id is left to the
  // reader below.
  if (value.is_number()) {
    auto rid = read_json_as<std::uint32_t>(value);
    if (!rid)
      return std::unexpected(invalid_argument_text(call, key, rid.error()));
    auto image = find_resource<PageImage>(call, *rid);
    if (!image)
      return std::unexpected(image.error());
    // A copy, so the result does not depend on how long the page keeps the resource.
    return (*image)->image;
  }
  // Goes through the same scope check as the from_path command, so no image argument can name a
  // file that command would refuse.
  if (value.is_string())
    return image_from_page_path(call, value.get_ref<const std::string&>());
  if (value.is_array()) {
    auto bytes = read_json_as<Bytes>(value);
    if (!bytes)
      return std::unexpected(invalid_argument_text(call, key, bytes.error()));
    return decode_image(*bytes);
  }
  if (value.is_object())
    return image_from_object(call, key, value);
  return std::unexpected(invalid_argument_text(
      call, key, "expected an image id, a path, image file bytes or {rgba, width, height}"));
}

}  // namespace scrivan::framework::detail

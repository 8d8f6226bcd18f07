// PNG and ICO decoding with gdk-pixbuf. Only those two loaders are ever asked for, whatever other
// formats the installed loaders know.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstring>

#include "framework/image.hpp"
#include "gtk_object.hpp"
#include "platform/files.hpp"

namespace scrivan::framework {
namespace {

// Larger pictures are refused before their pixels are allocated.
constexpr int largest_side = 8192;

// Picks the loader from the leading bytes alone. The size is compared first, so empty or short
// input falls through to null instead of being read past its end.
const char* loader_for(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::array<std::uint8_t, 4> ico{0, 0, 1, 0};
  if (bytes.size() >= png.size() && std::equal(png.begin(), png.end(), bytes.begin()))
    return "png";
  if (bytes.size() >= ico.size() && std::equal(ico.begin(), ico.end(), bytes.begin()))
    return "ico";
  return nullptr;
}

// Carries the verdict out of the signal handler, which has no return value to refuse with;
// decode_image reads it once the loader is closed.
struct SizeCheck {
  bool too_large = false;
};

// Called when the loader has learned the dimensions. A side of exactly 8192 passes and 8193 does
// not. For a refused picture the loader is asked for a 1 x 1 result, which decode_image then
// discards.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  if (width > largest_side || height > largest_side) {
    static_cast<SizeCheck*>(data)->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

RgbaImage rgba_of(GdkPixbuf* pixbuf) {
  // Makes a new four-channel copy, opaque where the source had no alpha. FALSE means that no
  // colour is turned transparent.
  gtk::Ref<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  const int width = gdk_pixbuf_get_width(with_alpha.get());
  const int height = gdk_pixbuf_get_height(with_alpha.get());
  const int stride = gdk_pixbuf_get_rowstride(with_alpha.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  const auto row = static_cast<std::size_t>(width) * 4;
  image.rgba.resize(row * static_cast<std::size_t>(height));
  // Copies row by row because the pixbuf may pad its rows while the result has none. At width 3 a
  // row is 12 bytes, so row 2 lands at offset 24 but is read from twice the stride.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.rgba.data() + row * static_cast<std::size_t>(y),
                pixels + static_cast<std::ptrdiff_t>(stride) * y, row);
  return image;
}

// Takes over the GLib error. Null is allowed and gives the general text, for data that ended
// without an error and without a picture.
Result<RgbaImage> unreadable(GError* raw_error) {
  gtk::OwnedError error(raw_error);
  return std::unexpected("the image could not be decoded: " +
                         std::string(error ? error->message : "no picture in the data"));
}

}  // namespace

// Accepts only pixels that fill the stated size at four bytes each: 2 x 3 needs exactly 24 bytes.
Result<RgbaImage> make_rgba_image(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height) {
  const auto expected = static_cast<std::uint64_t>(width) * height * 4;
  // Tested on its own because an empty buffer would match the expected size of 0.
  if (width == 0 || height == 0)
    return std::unexpected(std::string("an image needs a width and a height above 0"));
  if (expected != rgba.size())
    return std::unexpected("the RGBA data holds " + std::to_string(rgba.size()) + " bytes; a " +
                           std::to_string(width) + " x " + std::to_string(height) +
                           " image needs " + std::to_string(expected));
  return RgbaImage{width, height, std::move(rgba)};
}

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
  const char* type = loader_for(bytes);
  if (type == nullptr)
    return std::unexpected(std::string("unsupported image format: expected PNG or ICO data"));
  GError* raw_error = nullptr;
  gtk::Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  if (!loader)
    return unreadable(raw_error);
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error) != FALSE;
  if (!written) {
    // A loader has to be closed before its last reference goes. The null argument drops any error
    // from closing, so raw_error still holds the one from the write.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return unreadable(raw_error);
  }
  // Closing finishes the decoding, so data that is cut short may fail only here.
  if (!gdk_pixbuf_loader_close(loader.get(), &raw_error))
    return unreadable(raw_error);
  if (check.too_large)
    return std::unexpected("the image is larger than " + std::to_string(largest_side) + " x " +
                           std::to_string(largest_side) + " pixels");
  // Borrowed from the loader, which stays alive until rgba_of has copied the pixels.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr)
    return unreadable(nullptr);
  return rgba_of(pixbuf);
}

// The format comes from the content, so the file's extension plays no part. The span borrows the
// bytes in content, which outlives the call.
Result<RgbaImage> read_image_file(const std::filesystem::path& file) {
  const auto content = platform::read_whole_file(file);
  if (!content)
    return std::unexpected("the image file " + file.string() + " could not be read");
  return decode_image(
      std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
}

}  // namespace scrivan::framework

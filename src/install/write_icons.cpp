// Build tool: writes the application's icon files (PNG at the given sizes) from the compiled-in
// window icon, so the installed icons always show the same artwork as the window.
//
//   scrivan_write_icons <folder> <size>...   writes <folder>/<size>x<size>.png for each size

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "configuration/window_icon.hpp"

namespace {

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, ObjectUnref>;

Pixbuf window_icon_pixbuf() {
  const auto icon = scrivan::config::default_window_icon();
  // The pixels live in constant data for the life of the process; the pixbuf only borrows them.
  return Pixbuf(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
}

bool write_size(const GdkPixbuf& source, int size, const std::string& folder) {
  // Nearest-neighbour keeps the pixel artwork sharp at the larger sizes.
  Pixbuf scaled(gdk_pixbuf_scale_simple(&source, size, size, GDK_INTERP_NEAREST));
  const std::string file =
      folder + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
  GError* error = nullptr;
  if (!scaled || !gdk_pixbuf_save(scaled.get(), file.c_str(), "png", &error, nullptr)) {
    std::fprintf(stderr, "could not write %s: %s\n", file.c_str(),
                 error != nullptr ? error->message : "out of memory");
    if (error != nullptr)
      g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
    return 2;
  }
  const auto source = window_icon_pixbuf();
  for (int index = 2; index < argc; ++index) {
    const std::string_view text(argv[index]);
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || size < 16 || size > 1024) {
      std::fprintf(stderr, "not an icon size: %s\n", argv[index]);
      return 2;
    }
    if (!write_size(*source, size, argv[1]))
      return 1;
  }
  return 0;
}

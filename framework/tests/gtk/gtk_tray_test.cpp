// Tray icons and the menu bar on the real backend (under a virtual display).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/application.hpp"
#include "framework/menu.hpp"
#include "framework/tray.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

// Builds a tray icon, changes and clears its title and installs a menu bar, all inside the setup
// hook, then reads the icon's PNG back from disk. The hook only collects results and exits; they
// are compared after the run. The runtime folder has to be created and put in the environment
// before the run, as the PNG is looked for beneath it. The image's second pixel has alpha 128, so
// a lost or altered alpha channel shows in the comparison.
RgbaImage two_by_one() {
  return RgbaImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
}

TEST(GtkTray, WritesTheIconPixelsToAPrivatePngAndSetsTitles) {
  const auto runtime =
      std::filesystem::temp_directory_path() / ("scrivan-tray-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ApplicationBuilder builder;
  std::vector<Result<void>> results;
  builder.set_setup_hook([&](const ApplicationHandle& app) -> Result<void> {
    auto menu = make_menu({*make_menu_item("tray_open", "Open Scrivan", true, std::nullopt),
                           standard_menu_item(StandardItemKind::Separator),
                           *make_menu_item("tray_quit", "Quit Scrivan", true, std::nullopt)});
    auto built = build_tray_icon(
        app, TrayIconSpec{"scrivan-tray", *menu, true, "Scrivan", two_by_one(), nullptr});
    results.push_back(built ? Result<void>{} : std::unexpected(built.error()));
    const auto icon = find_tray_icon(app, "scrivan-tray");
    if (icon) {
      results.push_back(set_tray_icon_title(*icon, "2 ●"));
      results.push_back(set_tray_icon_title(*icon, std::nullopt));
    }
    auto bar = make_menu({*make_submenu("File", true,
                                        {*make_menu_item("print", "Print", true, "CmdOrCtrl+P"),
                                         standard_menu_item(StandardItemKind::Services),
                                         standard_menu_item(StandardItemKind::CloseWindow)})});
    results.push_back(set_application_menu(app, *bar));
    exit_application(app, 0);
    return {};
  });
  ASSERT_EQ(builder.run_application(test::test_context()), Result<int>(0));
  // Four successes: the icon, two title changes and the menu bar. If the icon were not found, only
  // two results would be there and the comparison would fail.
  EXPECT_EQ(results, (std::vector<Result<void>>(4, Result<void>{})));
  const auto png = runtime / "example.scrivan.client" / "tray-icons" / "scrivan-tray.png";
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(loaded, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(loaded), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(loaded), 1);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(loaded));
  const guchar* pixels = gdk_pixbuf_get_pixels(loaded);
  // Two pixels of four bytes make eight. With a single row, no padding between rows can get into
  // the range.
  EXPECT_EQ(std::vector<guchar>(pixels, pixels + 8), two_by_one().rgba);
  g_object_unref(loaded);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace scrivan::framework

// Window events on the real backend (under a virtual display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "framework/application.hpp"
#include "framework/window.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

GtkWindow* only_toplevel() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_APPLICATION_WINDOW(item->data))
      found = GTK_WINDOW(item->data);
  }
  g_list_free(toplevels);
  return found;
}

gboolean quit(gpointer data) {
  exit_application(*static_cast<ApplicationHandle*>(data), 0);
  return G_SOURCE_REMOVE;
}

// The close request travels as a window-system event; the loop ends once it has been handled.
gboolean close_then_quit(gpointer data) {
  gtk_window_close(only_toplevel());
  g_timeout_add(300, quit, data);
  return G_SOURCE_REMOVE;
}

struct CloseCase {
  bool prevent;
  bool window_remains;
};

class GtkWindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(GtkWindowClose, TheHandlersDecideWhetherTheWindowCloses) {
  ApplicationBuilder builder;
  int close_requests = 0;
  std::optional<ApplicationHandle> app_handle;
  bool remains = false;
  builder.set_setup_hook([&](const ApplicationHandle& app) -> Result<void> {
    app_handle = app;
    watch_window_events(*find_web_window(app, "main"),
                        [&](const WebWindow&, WindowEventInfo& info) {
                          if (!std::holds_alternative<CloseRequested>(info.event))
                            return;
                          ++close_requests;
                          if (GetParam().prevent)
                            info.cancel_close();
                        });
    g_timeout_add(200, close_then_quit, &*app_handle);
    return {};
  });
  ASSERT_EQ(builder.run_application(test::test_context()), Result<int>(0));
  remains = find_web_window(*app_handle, "main").has_value();
  EXPECT_EQ(close_requests, 1);
  EXPECT_EQ(remains, GetParam().window_remains);
}

INSTANTIATE_TEST_SUITE_P(Table, GtkWindowClose,
                         ::testing::Values(CloseCase{true, true}, CloseCase{false, false}));

}  // namespace
}  // namespace scrivan::framework

// Window events on the real backend (under a virtual display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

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

GtkWidget* find_descendant(GtkWidget* widget, std::string_view type_name) {
  if (G_OBJECT_TYPE_NAME(widget) == type_name)
    return widget;
  if (!GTK_IS_CONTAINER(widget))
    return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
    found = find_descendant(GTK_WIDGET(child->data), type_name);
  g_list_free(children);
  return found;
}

const std::vector<std::string> window_view_signals{"load-changed", "load-failed",
                                                   "permission-request", "script-dialog"};

// How many handlers each of those signals has on the view (WebKit may have its own).
std::vector<guint> handler_counts(GtkWidget* view) {
  std::vector<guint> counts;
  for (const auto& name : window_view_signals) {
    const guint id = g_signal_lookup(name.c_str(), G_OBJECT_TYPE(view));
    // Each handler found is blocked so that the next search finds another one.
    std::vector<gulong> found;
    const auto mask = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (const gulong handler =
               g_signal_handler_find(view, mask, id, 0, nullptr, nullptr, nullptr)) {
      g_signal_handler_block(view, handler);
      found.push_back(handler);
    }
    for (const gulong handler : found)
      g_signal_handler_unblock(view, handler);
    counts.push_back(static_cast<guint>(found.size()));
  }
  return counts;
}

struct ViewWatch {
  GtkWidget* view = nullptr;
  std::vector<guint> while_destroying;
};

void note_view_handlers(GtkWidget*, gpointer data) {
  auto* watch = static_cast<ViewWatch*>(data);
  watch->while_destroying = handler_counts(watch->view);
}

// The window's parts go when it is destroyed, before its web view is torn down (which can emit,
// a load cancelled for one); from then on no handler of the window may be left on the view.
TEST(GtkWindowSignals, GoWithTheWindowBeforeItsViewIsTornDown) {
  ApplicationBuilder builder;
  std::vector<guint> before;
  ViewWatch watch;
  builder.set_setup_hook([&](const ApplicationHandle& app) -> Result<void> {
    GtkWindow* window = only_toplevel();
    watch.view = window != nullptr ? find_descendant(GTK_WIDGET(window), "WebKitWebView") : nullptr;
    if (watch.view != nullptr) {
      before = handler_counts(watch.view);
      // Connected after the window's own handler, so it runs once the parts have gone.
      g_signal_connect(window, "destroy", G_CALLBACK(note_view_handlers), &watch);
      gtk_widget_destroy(GTK_WIDGET(window));
    }
    exit_application(app, 0);
    return {};
  });
  (void)builder.run_application(test::test_context());
  ASSERT_NE(watch.view, nullptr);
  ASSERT_EQ(before.size(), window_view_signals.size());
  std::vector<guint> without_the_windows_own;
  for (const guint count : before) {
    ASSERT_GE(count, 1u);
    without_the_windows_own.push_back(count - 1);
  }
  EXPECT_EQ(watch.while_destroying, without_the_windows_own);
}

}  // namespace
}  // namespace scrivan::framework

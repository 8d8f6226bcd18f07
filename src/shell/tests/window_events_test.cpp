#include "shell/window_events.hpp"

#include <gtest/gtest.h>

#include "fake_application.hpp"
#include "framework/facilities/notification.hpp"
#include "shell/letter_notifications.hpp"
#include "shell/pending_letter.hpp"

namespace scrivan::shell {
namespace {

using framework::WindowEventInfo;
using testing::FakeApplication;
using testing::FakeBackend;

struct WatchedWindow {
  FakeApplication application;
  std::shared_ptr<PendingLetter> pending = std::make_shared<PendingLetter>();
  framework::Result<void> setup;

  WatchedWindow() {
    application.builder()
        .add_facility(std::make_unique<framework::NotificationFacility>())
        .register_shared_state(pending)
        .set_setup_hook([this](const framework::ApplicationHandle& app) -> framework::Result<void> {
          setup = setup_window_events(app);
          return {};
        });
  }
};

TEST(MainWindowEvents, SetupFailsWithoutTheMainWindow) {
  WatchedWindow watched;
  watched.application.without_main_window();
  ASSERT_TRUE(watched.application.run().has_value());
  ASSERT_FALSE(watched.setup.has_value());
  EXPECT_EQ(watched.setup.error(), "main window not found");
}

TEST(MainWindowEvents, ClosingHidesTheWindowAndKeepsItAlive) {
  WatchedWindow watched;
  std::vector<framework::ClosePolicy> verdicts;
  auto code = watched.application.run([&](FakeBackend& fake) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      (void)fake.window_request("main", framework::WindowRequest::Show);
      verdicts.push_back(fake.request_close("main"));
    }
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(watched.setup.has_value());
  EXPECT_EQ(verdicts, std::vector(2, framework::ClosePolicy::Prevent));
  const auto* window = watched.application.fake().window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->exists);
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(watched.application.fake().request_log(),
            (std::vector<std::string>{"main show", "main hide", "main show", "main hide"}));
}

// Events that change nothing: no window request, no page event, and the pending letter stays.
class IgnoredWindowEvents : public ::testing::TestWithParam<WindowEventInfo> {};

TEST_P(IgnoredWindowEvents, LeaveTheWindowAndThePendingLetterAlone) {
  WatchedWindow watched;
  auto code = watched.application.run([&](FakeBackend& fake) {
    ASSERT_TRUE(notify_letter_ready(fake.application(), "L-3").has_value());
    auto info = GetParam();
    fake.deliver_window_event("main", info);
    EXPECT_EQ(info.close_policy, framework::ClosePolicy::Allow);
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_TRUE(watched.application.fake().request_log().empty());
  EXPECT_TRUE(watched.application.fake().emitted_events().empty());
  EXPECT_TRUE(watched.pending->slot.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoredWindowEvents,
    ::testing::Values(WindowEventInfo{framework::FocusChanged{false}},
                      WindowEventInfo{framework::DragDrop{framework::DragDropPhase::Entered}},
                      WindowEventInfo{framework::DragDrop{framework::DragDropPhase::Over}},
                      WindowEventInfo{framework::DragDrop{framework::DragDropPhase::Left}},
                      WindowEventInfo{framework::OtherWindowEvent{}}));

TEST(MainWindowEvents, AFocusGainTakesThePendingLetter) {
  WatchedWindow watched;
  auto code = watched.application.run([&](FakeBackend& fake) {
    ASSERT_TRUE(notify_letter_ready(fake.application(), "L-3").has_value());
    WindowEventInfo info{framework::FocusChanged{true}};
    fake.deliver_window_event("main", info);
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_FALSE(watched.pending->slot.has_value());
  ASSERT_EQ(watched.application.fake().emitted_events().size(), 1u);
  EXPECT_EQ(watched.application.fake().emitted_events()[0],
            (std::pair<std::string, framework::Json>{"navigate-letter", {{"letterId", "L-3"}}}));
}

}  // namespace
}  // namespace scrivan::shell

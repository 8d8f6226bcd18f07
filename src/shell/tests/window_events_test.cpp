/*
 * Delivers window events to a fake main window and checks how the shell reacts: closing hides the
 * window, gaining focus hands over a pending letter, and dropping files stages the audio among
 * them. WatchedWindow installs the handlers through the setup hook during run(), so events are
 * delivered from the run callback. Results are then read from the fake's request log and events,
 * and from the shared pending letter.
 */
#include "shell/window_events.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_application.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/facilities/notification.hpp"
#include "scoped_folder.hpp"
#include "shell/dropped_audio.hpp"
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
  // What setup_window_events returned. The hook reports success whatever this holds, so the run
  // goes on and a test can examine the error.
  framework::Result<void> setup;

  // The hook captures this, so the object has to stay where it was built until the run is over.
  WatchedWindow() {
    application.builder()
        .add_facility(std::make_unique<framework::NotificationFacility>())
        .add_facility(std::make_unique<framework::FileAccessFacility>())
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
    // The second round shows the window again and closes it once more, so hiding must work
    // repeatedly and not just for the first close.
    for (int attempt = 0; attempt < 2; ++attempt) {
      (void)fake.window_request("main", framework::WindowRequest::Show);
      verdicts.push_back(fake.request_close("main"));
    }
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(watched.setup.has_value());
  // Prevent is the verdict that keeps the window alive; the handler hides it instead.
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
    // Puts a letter in the pending slot first, so that an event which wrongly took it would be
    // noticed.
    ASSERT_TRUE(notify_letter_ready(fake.application(), "L-3").has_value());
    // Delivery can change the event's close policy, so a copy of the constant parameter is passed.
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
                      WindowEventInfo{framework::DragDrop{framework::DragDropPhase::Entered, {}}},
                      WindowEventInfo{framework::DragDrop{framework::DragDropPhase::Over, {}}},
                      WindowEventInfo{framework::DragDrop{framework::DragDropPhase::Left, {}}},
                      WindowEventInfo{framework::OtherWindowEvent{}}));

// The counterpart of the ignored focus loss: the slot is emptied and the page receives the
// letter's id in a single event.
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

TEST(MainWindowEvents, ADropStagesTheAudioFilesAmongTheDroppedPaths) {
  testing::ScopedFolder folder;
  // Moves the application's data folder into the temporary one, so staging writes nothing to the
  // user's real data.
  testing::ScopedVariable data_home("XDG_DATA_HOME", (folder.path() / "data").string());
  // The capitals matter: the extension has to be recognised as audio in any case and kept as
  // written on the staged file.
  const auto recording = folder.path() / "Visit.WAV";
  const auto notes = folder.path() / "notes.txt";
  for (const auto& file : {recording, notes}) {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the drop.
    std::ofstream(file) << "content";
  }
  WatchedWindow watched;
  std::filesystem::path staging_folder;
  ASSERT_TRUE(watched.application
                  .run([&](FakeBackend& fake) {
                    // Asked for inside the run because it needs the application handle, and kept
                    // for the checks afterwards.
                    staging_folder =
                        framework::app_data_folder(fake.application()).value() / "dropped-audio";
                    // The text file comes first, so taking just the first path would not pass.
                    WindowEventInfo info{framework::DragDrop{
                        framework::DragDropPhase::Dropped, {notes, recording}, 10, 20}};
                    fake.deliver_window_event("main", info);
                  })
                  .has_value());
  const auto events = watched.application.fake().emitted_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, files_dropped_event);
  // Two paths were dropped and one is reported. The payload is an array of staged paths, not of
  // the original ones.
  ASSERT_EQ(events[0].second.size(), 1u);
  const std::filesystem::path staged = events[0].second[0].get<std::string>();
  // Confirms that the data folder really follows the variable set above.
  EXPECT_TRUE(staging_folder.string().starts_with((folder.path() / "data").string()));
  EXPECT_EQ(staged.parent_path(), staging_folder);
  EXPECT_EQ(staged.extension(), ".WAV");
}

}  // namespace
}  // namespace scrivan::shell

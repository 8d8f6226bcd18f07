/*
 * Follows a finished letter from the notification to the page. notify_letter_ready shows a
 * notification and, unless the main window is known to have the focus, leaves the letter in the
 * shared PendingLetter; the next focus gain empties that slot and emits `navigate-letter` if the
 * letter is still recent. LetterApplication wires these parts together, and the tests keep hold of
 * the same shared state to inspect, age or poison it. The letter must be recorded before the focus
 * arrives, since the event handler acts only on what it finds at that moment. The command tests go
 * through the dispatcher and add the reading of arguments and the passing on of errors.
 */
#include "shell/letter_notifications.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fake_application.hpp"
#include "framework/facilities/notification.hpp"
#include "shell/command_dispatcher.hpp"
#include "shell/pending_letter.hpp"
#include "shell/window_events.hpp"

namespace scrivan::shell {
namespace {

using framework::Json;
using testing::FakeApplication;
using testing::FakeBackend;
using namespace std::chrono_literals;

const FakeBackend::ShownNotification letter_notification{"Scrivan", "A letter is ready to review"};

// An application with the notification facility, the pending letter and the main window's
// event handler, as the shell assembles them.
struct LetterApplication {
  FakeApplication application;
  // Also registered with the application, so the slot a test looks at is the very one that the
  // command and the event handler use.
  std::shared_ptr<PendingLetter> pending = std::make_shared<PendingLetter>();

  // Only prepares the builder and does not run it, so a test can still take away the main window
  // or poison the state before calling run.
  LetterApplication() {
    application.builder()
        .add_facility(std::make_unique<framework::NotificationFacility>())
        .register_shared_state(pending)
        .set_command_dispatcher(dispatch_page_command)
        .set_setup_hook([](const framework::ApplicationHandle& app) -> framework::Result<void> {
          (void)setup_window_events(app);
          return {};
        });
  }

  // A function of its own returning void, as ASSERT_TRUE requires; a failure ends this function
  // and not the calling test.
  void run(const std::function<void(FakeBackend&)>& scenario) {
    ASSERT_TRUE(application.run(scenario).has_value());
  }
};

// Delivers the focus event that triggers the jump. The focus that notify_letter_ready asks about
// is arranged separately, with set_focused.
void gain_focus(FakeBackend& fake) {
  framework::WindowEventInfo info{framework::FocusChanged{true}};
  fake.deliver_window_event("main", info);
}

// Picks the payloads of the jump events and keeps their order and any repeats, so a letter sent
// twice would be noticed.
std::vector<Json> navigations(const FakeBackend& fake) {
  std::vector<Json> payloads;
  for (const auto& [name, payload] : fake.emitted_events()) {
    if (name == "navigate-letter") {
      payloads.push_back(payload);
    }
  }
  return payloads;
}

// `error` is empty where the call must succeed; `recorded` tells whether the letter must be
// waiting in the slot afterwards.
struct NotifyCase {
  const char* name;
  bool with_main_window;
  std::function<void(FakeBackend&)> arrange;
  std::optional<std::string> error;
  bool recorded;
};

class NotifyLetterReady : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(NotifyLetterReady, ShowsTheNotificationAndKeepsTheLetterUnlessTheWindowHasTheFocus) {
  const auto& param = GetParam();
  LetterApplication letters;
  // Has to happen before the run, whereas `arrange` below works on the running fake.
  if (!param.with_main_window) {
    letters.application.without_main_window();
  }
  framework::Result<void> result;
  letters.run([&](FakeBackend& fake) {
    param.arrange(fake);
    result = notify_letter_ready(fake.application(), "L-42");
  });
  const auto& fake = letters.application.fake();
  // A failed notification must leave no trace: the error comes back unchanged, nothing is shown
  // and, by the table below, no letter is recorded.
  if (param.error) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *param.error);
    EXPECT_TRUE(fake.notifications().empty());
  } else {
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(fake.notifications(), std::vector{letter_notification});
  }
  EXPECT_EQ(letters.pending->slot.has_value(), param.recorded);
  if (param.recorded) {
    EXPECT_EQ(letters.pending->slot->letter_id, "L-42");
  }
}

// The notification is attempted in every case, focused or not. The letter is left out of the slot
// in just two: the window has the focus, or the notification failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyLetterReady,
    ::testing::Values(
        NotifyCase{"WindowFocused", true, [](FakeBackend& f) { f.set_focused("main", true); },
                   std::nullopt, false},
        NotifyCase{"WindowNotFocused", true, [](FakeBackend&) {}, std::nullopt, true},
        NotifyCase{
            "WindowHidden", true,
            [](FakeBackend& f) { (void)f.window_request("main", framework::WindowRequest::Hide); },
            std::nullopt, true},
        NotifyCase{"NoMainWindow", false, [](FakeBackend&) {}, std::nullopt, true},
        NotifyCase{"FocusQueryFails", true,
                   [](FakeBackend& f) {
                     // The focus is given first so that this case differs from WindowFocused only
                     // by the failing query. A focus that cannot be determined counts as absent,
                     // and the letter is kept.
                     f.set_focused("main", true);
                     f.window("main")->exists = false;
                   },
                   std::nullopt, true},
        NotifyCase{"NotificationFails", true,
                   [](FakeBackend& f) { f.fail_notification = "no notification service"; },
                   "no notification service", false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(LetterJump, TheNextFocusGainSendsTheLetterOnce) {
  LetterApplication letters;
  letters.run([&](FakeBackend& fake) {
    ASSERT_TRUE(notify_letter_ready(fake.application(), "L-42").has_value());
    // Losing the focus must neither send the letter nor use it up, as the gain that follows still
    // has to find it.
    framework::WindowEventInfo lost{framework::FocusChanged{false}};
    fake.deliver_window_event("main", lost);
    EXPECT_TRUE(navigations(fake).empty());
    gain_focus(fake);
    // The first gain emptied the slot, so this one finds nothing and a single event remains.
    gain_focus(fake);
  });
  EXPECT_EQ(navigations(letters.application.fake()), (std::vector{Json{{"letterId", "L-42"}}}));
  EXPECT_FALSE(letters.pending->slot.has_value());
}

// Letters recorded one after another, how far the last one is aged, and the payloads the page must
// then receive.
struct JumpCase {
  const char* name;
  std::vector<std::string> recorded_ids;
  std::chrono::seconds aged_by;
  std::vector<Json> sent;
};

class LetterJumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P(LetterJumps, SendOnlyTheLastLetterAndOnlyWhileItIsCurrent) {
  LetterApplication letters;
  letters.run([&](FakeBackend& fake) {
    for (const auto& id : GetParam().recorded_ids) {
      ASSERT_TRUE(notify_letter_ready(fake.application(), id).has_value());
    }
    // Moves the recording time back instead of waiting: with 61s the letter looks as if it had
    // been recorded 61 seconds ago. The slot must be filled here, which holds because these
    // windows were not given the focus.
    letters.pending->slot->recorded_at -= GetParam().aged_by;
    gain_focus(fake);
  });
  EXPECT_EQ(navigations(letters.application.fake()), GetParam().sent);
  // The slot is emptied even when the letter was too old to send, so a later focus gain cannot
  // bring it back.
  EXPECT_FALSE(letters.pending->slot.has_value());
}

// With "A" then "B" the slot holds only "B", because a new letter replaces the one before. An
// empty identifier is still a letter, as the slot itself tells whether one is waiting. Ten seconds
// are within the limit and 61 are beyond it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LetterJumps,
    ::testing::Values(JumpCase{"TenSecondsLater", {"L-1"}, 10s, {Json{{"letterId", "L-1"}}}},
                      JumpCase{
                          "TwoLettersOnlyTheSecond", {"A", "B"}, 0s, {Json{{"letterId", "B"}}}},
                      JumpCase{"EmptyIdentifier", {""}, 0s, {Json{{"letterId", ""}}}},
                      JumpCase{"SixtyOneSecondsLaterIsDropped", {"L-1"}, 61s, {}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(LetterJump, WhileTheWindowHadTheFocusNothingIsSentLater) {
  LetterApplication letters;
  letters.run([&](FakeBackend& fake) {
    // With the focus already on the window the letter is not recorded, so the later focus event
    // has nothing to send.
    fake.set_focused("main", true);
    ASSERT_TRUE(notify_letter_ready(fake.application(), "L-42").has_value());
    gain_focus(fake);
  });
  EXPECT_TRUE(navigations(letters.application.fake()).empty());
}

TEST(LetterJump, AFailedNotificationLeadsToNoJump) {
  LetterApplication letters;
  letters.run([&](FakeBackend& fake) {
    fake.fail_notification = "no notification service";
    EXPECT_FALSE(notify_letter_ready(fake.application(), "L-42").has_value());
    gain_focus(fake);
  });
  EXPECT_TRUE(navigations(letters.application.fake()).empty());
}

TEST(LetterJump, APoisonedStateRecordsAndSendsNothing) {
  LetterApplication letters;
  // Set before the run, so both the recording and the focus handler meet the poisoned state. The
  // notification is still shown and the call still succeeds; only the jump is lost.
  letters.pending->poisoned = true;
  framework::Result<void> result;
  letters.run([&](FakeBackend& fake) {
    result = notify_letter_ready(fake.application(), "L-42");
    gain_focus(fake);
  });
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(letters.application.fake().notifications().size(), 1u);
  EXPECT_FALSE(letters.pending->slot.has_value());
  EXPECT_TRUE(navigations(letters.application.fake()).empty());
}

// `error_prefix` is empty where the command must accept the arguments.
struct CommandCase {
  const char* name;
  Json arguments;
  std::optional<std::string> error_prefix;
};

class NotifyLetterReadyCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(NotifyLetterReadyCommand, ReadsTheLetterIdArgument) {
  LetterApplication letters;
  framework::Result<Json> answer;
  letters.run([&](FakeBackend& fake) {
    answer = fake.invoke("main", "notify_letter_ready", GetParam().arguments);
  });
  const auto& error_prefix = GetParam().error_prefix;
  if (!error_prefix) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Success carries no value, which the page receives as null.
    EXPECT_EQ(*answer, Json(nullptr));
    ASSERT_TRUE(letters.pending->slot.has_value());
    EXPECT_EQ(letters.pending->slot->letter_id, GetParam().arguments["letterId"]);
    return;
  }
  ASSERT_FALSE(answer.has_value());
  // Only the beginning is compared, so for Null and Number the reason that follows the prefix is
  // left open, while Missing gives its full text.
  EXPECT_TRUE(answer.error().starts_with(*error_prefix)) << answer.error();
  // A bad argument is refused before anything happens: no notification and no recorded letter.
  EXPECT_TRUE(letters.application.fake().notifications().empty());
  EXPECT_FALSE(letters.pending->slot.has_value());
}

const std::string letter_id_error = "invalid args `letterId` for command `notify_letter_ready`: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyLetterReadyCommand,
    ::testing::Values(
        CommandCase{"Text", Json{{"letterId", "L-9"}}, std::nullopt},
        CommandCase{"ExtraKeysIgnored", Json{{"letterId", "L-9"}, {"count", 3}}, std::nullopt},
        CommandCase{"Missing", Json::object(),
                    letter_id_error + "command notify_letter_ready missing required key letterId"},
        CommandCase{"Null", Json{{"letterId", nullptr}}, letter_id_error},
        CommandCase{"Number", Json{{"letterId", 7}}, letter_id_error}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(NotifyLetterReadyCommand, AFailedNotificationRejectsTheCallWithItsText) {
  LetterApplication letters;
  framework::Result<Json> answer;
  letters.run([&](FakeBackend& fake) {
    fake.fail_notification = "no notification service";
    answer = fake.invoke("main", "notify_letter_ready", Json{{"letterId", "L-9"}});
  });
  ASSERT_FALSE(answer.has_value());
  // The page gets the notification's own text, without the prefix used for bad arguments.
  EXPECT_EQ(answer.error(), "no notification service");
}

}  // namespace
}  // namespace scrivan::shell

/*
 * Runs the tray code inside a fake application and compares what reaches the fake icon, window and
 * event log with what was asked for. Most title and marker tests go through TrayApplication, which
 * registers the shared title, installs the tray setup and keeps the title pointer, so a test can
 * check the stored state as well as the displayed text. Actions run in the callback given to
 * run(), once setup has created the icon; the results are read there or from the fake afterwards.
 * The menu tests use a plain FakeApplication, since they look at window requests, events and the
 * exit code instead of titles.
 */
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <variant>

#include "fake_application.hpp"
#include "framework/menu.hpp"
#include "shell/focus_main_window.hpp"

namespace scrivan::shell {
namespace {

using framework::ApplicationHandle;
using testing::FakeApplication;
using testing::FakeBackend;

// An application with the shared TrayTitle and, unless told otherwise, the tray.
struct TrayApplication {
  FakeApplication application;
  // The same object is registered with the application, so tests read here the marker and count
  // that the tray functions stored.
  std::shared_ptr<TrayTitle> title = std::make_shared<TrayTitle>();

  // With false the title is still registered but no setup hook runs, so no icon exists. Both
  // registrations go through the builder and have to precede run().
  explicit TrayApplication(bool with_tray = true) {
    application.builder().register_shared_state(title);
    if (with_tray) {
      application.builder().set_setup_hook(setup_tray);
    }
  }

  // Returns the titles the icon received, oldest first, copied once act has finished. The result
  // is empty both when there is no icon and when no title was set, so a test that cares about the
  // difference checks the icon itself.
  std::vector<std::optional<std::string>> run(std::function<void(const ApplicationHandle&)> act) {
    std::vector<std::optional<std::string>> titles;
    auto result = application.run([&](FakeBackend& fake) {
      act(fake.application());
      if (auto* icon = fake.tray_icon(tray_icon_id)) {
        titles = icon->title_history;
      }
    });
    // EXPECT instead of ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(result.has_value());
    return titles;
  }
};

TEST(SetupTray, BuildsTheIconWithItsMenuTooltipAndWindowIcon) {
  TrayApplication tray;
  tray.run([](const ApplicationHandle&) {});
  auto* icon = tray.application.fake().tray_icon(tray_icon_id);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->setup.tooltip, "Scrivan");
  EXPECT_TRUE(icon->setup.menu_on_left_click);
  // Setup alone sets no title, even though the shared one is registered; a title appears once a
  // count or marker is set.
  EXPECT_FALSE(icon->title.has_value());
  // The expected icon is taken from an application context built without pages, so the comparison
  // follows the configured icon and needs no copy of its pixels here.
  const auto context = config::build_app_context(config::EmbeddedPageAssets{});
  const auto expected_icon = config::context_window_icon(context);
  ASSERT_TRUE(expected_icon.has_value());
  ASSERT_TRUE(icon->setup.icon.has_value());
  EXPECT_EQ(icon->setup.icon->width, 32u);
  EXPECT_EQ(icon->setup.icon->height, 32u);
  EXPECT_TRUE(std::ranges::equal(icon->setup.icon->rgba, expected_icon->rgba));

  // A null id stands for a separator, which has neither id nor text to compare.
  struct Expected {
    const char* id;
    const char* text;
  };
  const std::vector<Expected> expected{{"tray_open", "Open Scrivan"},
                                       {"tray_record", "Start Recording"},
                                       {"tray_letters", "Review Letters"},
                                       {nullptr, nullptr},
                                       {"tray_quit", "Quit Scrivan"}};
  const auto& entries = icon->setup.menu.entries;
  // Fatal, because the loop indexes both lists with the same i.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (expected[i].id == nullptr) {
      // Separators and ordinary items are different alternatives of the entry's variant; get_if
      // gives null when the entry holds the other one.
      const auto* separator = std::get_if<framework::StandardMenuItem>(&entries[i].value);
      ASSERT_NE(separator, nullptr);
      EXPECT_EQ(separator->kind, framework::StandardItemKind::Separator);
      continue;
    }
    const auto* item = std::get_if<framework::MenuItem>(&entries[i].value);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->id, expected[i].id);
    EXPECT_EQ(item->text, expected[i].text);
    EXPECT_TRUE(item->enabled);
    EXPECT_FALSE(item->accelerator.has_value());
  }
}

// The hook keeps the error from setup_tray and itself reports success, so the application still
// starts and the error can be examined after the run.
TEST(SetupTray, ReturnsTheIconError) {
  FakeApplication application;
  application.fake().fail_tray_icon = "no status notifier";
  // The outer optional tells a hook that never ran from one that ran and returned a result.
  std::optional<framework::Result<void>> result;
  application.builder().set_setup_hook([&](const ApplicationHandle& app) {
    result = setup_tray(app);
    return framework::Result<void>{};
  });
  ASSERT_TRUE(application.run().has_value());
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "no status notifier");
}

// Each step changes the count or the marker; the title after it is the last one set.
struct TitleStep {
  std::function<void(const ApplicationHandle&)> act;
  std::optional<std::string> title;
};

// The steps share one application, so each title depends on what earlier steps left. Count 3
// followed by the listening marker gives both, separated by a space; count 0 then leaves the
// marker alone, and removing the marker as well leaves no title.
TEST(TrayTitleUpdates, FollowTheCountAndTheMarker) {
  const std::vector<TitleStep> steps{
      {[](const auto& app) { (void)set_tray_badge_count(app, 3); }, "3"},
      {[](const auto& app) { set_tray_dictation_marker(app, listening_marker); }, "3 \u25CF"},
      {[](const auto& app) { set_tray_dictation_marker(app, transcribing_marker); }, "3 \u25CC"},
      {[](const auto& app) { (void)set_tray_badge_count(app, 0); }, "\u25CC"},
      {[](const auto& app) { set_tray_dictation_marker(app, std::nullopt); }, std::nullopt},
      {[](const auto& app) { set_tray_dictation_marker(app, permission_required_marker); },
       "\u26A0"},
      {[](const auto& app) { (void)set_tray_badge_count(app, 2); }, "2 \u26A0"},
      {[](const auto& app) { clear_tray_permission_marker(app); }, "2"},
  };
  TrayApplication tray;
  const auto titles = tray.run([&](const ApplicationHandle& app) {
    for (const auto& step : steps) {
      step.act(app);
    }
  });
  // Eight steps must give eight history entries, so removing the title counts as an update too and
  // no step may set it twice.
  ASSERT_EQ(titles.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(titles[i], steps[i].title) << "step " << i;
  }
}

TEST(TrayMarkers, ClearingThePermissionMarkerLeavesOtherMarkersAlone) {
  for (const auto marker : {listening_marker, transcribing_marker}) {
    TrayApplication tray;
    std::size_t titles_before_clear = 0;
    const auto titles = tray.run([&](const ApplicationHandle& app) {
      set_tray_dictation_marker(app, marker);
      // Measured between the two calls, so an equal size at the end means that the clear added no
      // entry, not even one with the same text.
      titles_before_clear = tray.application.fake().tray_icon(tray_icon_id)->title_history.size();
      clear_tray_permission_marker(app);
    });
    EXPECT_EQ(titles.size(), titles_before_clear);  // not recomputed
    EXPECT_EQ(tray.title->marker, marker);
  }
}

// A capture thread clears the marker while the UI thread sets a newer one: whatever the
// interleaving, the title left showing is the one of the marker left stored.
TEST(TrayMarkers, ATitleSetFromAnotherThreadNeverLeavesAnOlderStateShowing) {
  TrayApplication tray;
  // The capture thread writes the marker at the same time, so it is read under its mutex and
  // returned as a copy.
  const auto stored_marker = [&] {
    std::lock_guard lock(tray.title->marker_mutex);
    return tray.title->marker;
  };
  // The title shown and the marker stored at the end of each round, compared once the run is over.
  std::vector<std::pair<std::optional<std::string>, TrayMarker>> outcomes;
  tray.run([&](const ApplicationHandle& app) {
    // The interleaving differs from round to round, so one pass would say little.
    for (int round = 0; round < 50; ++round) {
      // Gives the capture thread something to clear; the wait below could otherwise end before
      // that thread had done anything.
      set_tray_dictation_marker(app, listening_marker);
      // Becomes true only after the clearing call has returned, which can be later than the moment
      // the stored marker becomes empty. The newer marker is set in that gap.
      std::atomic<bool> cleared{false};
      std::thread capture([&] {
        set_tray_dictation_marker(app, std::nullopt);
        cleared = true;
      });
      // Waits until the clear is stored, which makes the marker set next the newer one. Without
      // this the clear could be stored last, and an empty marker would be a correct outcome.
      while (stored_marker().has_value()) {
        std::this_thread::yield();
      }
      set_tray_dictation_marker(app, listening_marker);
      // Posted tasks are run while waiting, because join() alone would run none and a clearing
      // call that waits for such a task would never return.
      while (!cleared) {
        tray.application.fake().run_posted_tasks();
        std::this_thread::yield();
      }
      capture.join();
      // A task posted after the loop's last pass may still be queued, so the queue is run once
      // more before the outcome is recorded.
      tray.application.fake().run_posted_tasks();
      outcomes.emplace_back(tray.application.fake().tray_icon(tray_icon_id)->title,
                            stored_marker());
    }
  });
  ASSERT_EQ(outcomes.size(), 50u);
  for (const auto& [shown, stored] : outcomes) {
    EXPECT_EQ(stored, listening_marker);
    // No badge count is set in this test, hence the 0; the expected title is the marker alone.
    EXPECT_EQ(shown, tray_title_text(0, stored));
  }
}

TEST(TrayMarkers, ClearingWithoutAMarkerDoesNothing) {
  TrayApplication tray;
  const auto titles =
      tray.run([](const ApplicationHandle& app) { clear_tray_permission_marker(app); });
  EXPECT_TRUE(titles.empty());
  EXPECT_FALSE(tray.title->marker.has_value());
}

// Unlike the badge count, a marker is kept when there is no icon, and applying the title then
// counts as success.
TEST(TrayMarkers, WithoutATrayAreStoredAndReportNothing) {
  TrayApplication tray(false);
  tray.run([](const ApplicationHandle& app) {
    set_tray_dictation_marker(app, permission_required_marker);
    EXPECT_TRUE(apply_tray_title(app).has_value());
  });
  EXPECT_EQ(tray.title->marker, permission_required_marker);
  EXPECT_TRUE(tray.application.fake().tray_icon(tray_icon_id) == nullptr);
}

// The stored field is the count expected after a request for 6; a title_failure of nullopt injects
// no failure.
struct BadgeFailureCase {
  const char* label;
  bool with_tray;
  std::optional<std::string> title_failure;
  std::string error;
  std::uint32_t stored;
};

class TrayBadgeFailures : public ::testing::TestWithParam<BadgeFailureCase> {};

TEST_P(TrayBadgeFailures, AreReportedToTheCaller) {
  TrayApplication tray(GetParam().with_tray);
  std::optional<framework::Result<void>> result;
  tray.run([&](const ApplicationHandle& app) {
    // Set inside the run, after setup, so the failure meets the title update made by the next
    // call.
    tray.application.fake().fail_tray_title = GetParam().title_failure;
    result = set_tray_badge_count(app, 6);
  });
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), GetParam().error);
  EXPECT_EQ(tray.title->badge_count.load(), GetParam().stored);
}

// Without a tray the count is not stored; a failing title leaves the count stored.
INSTANTIATE_TEST_SUITE_P(Cases, TrayBadgeFailures,
                         ::testing::Values(BadgeFailureCase{"no_tray", false, std::nullopt,
                                                            "tray icon not available", 0},
                                           BadgeFailureCase{"title_fails", true, "indicator gone",
                                                            "indicator gone", 6}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// Uses FakeApplication directly because TrayApplication always registers the title. The icon
// exists here, yet its history stays empty.
TEST(TrayBadgeCount, WithoutTheSharedTitleSucceedsWithoutATitle) {
  FakeApplication application;
  application.builder().set_setup_hook(setup_tray);
  std::optional<framework::Result<void>> result;
  ASSERT_TRUE(
      application
          .run([&](FakeBackend& fake) { result = set_tray_badge_count(fake.application(), 9); })
          .has_value());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
  EXPECT_TRUE(application.fake().tray_icon(tray_icon_id)->title_history.empty());
}

// Requests and events are listed in the order expected; an exit_code of nullopt means that no exit
// was requested.
struct SelectionCase {
  const char* id;
  bool with_window;
  std::vector<std::string> requests;
  std::vector<std::string> events;
  std::optional<int> exit_code;
};

class TraySelections : public ::testing::TestWithParam<SelectionCase> {};

// Calls the selection handler directly, so no tray is set up and ids that are not in the menu can
// be passed too.
TEST_P(TraySelections, ActOnTheMainWindowAndTheApplication) {
  FakeApplication application;
  if (!GetParam().with_window) {
    application.without_main_window();
  }
  const auto code = application.run(
      [](FakeBackend& fake) { on_tray_menu_selection(fake.application(), GetParam().id); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(application.fake().request_log(), GetParam().requests);
  std::vector<std::string> events;
  for (const auto& [name, payload] : application.fake().emitted_events()) {
    events.push_back(name);
    EXPECT_TRUE(payload.is_null()) << name;
  }
  EXPECT_EQ(events, GetParam().events);
  EXPECT_EQ(application.fake().exit_code(), GetParam().exit_code);
}

const std::vector<std::string> focus_requests{"main unminimize", "main show", "main focus"};

// Without a main window the record and letters items emit no event either, while quitting works
// regardless. Ids must match exactly: a different capital or an empty id does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraySelections,
    ::testing::Values(
        SelectionCase{"tray_open", true, focus_requests, {}, std::nullopt},
        SelectionCase{
            "tray_record", true, focus_requests, {"quick-record-requested"}, std::nullopt},
        SelectionCase{"tray_letters", true, focus_requests, {"navigate-letters"}, std::nullopt},
        SelectionCase{"tray_open", false, {}, {}, std::nullopt},
        SelectionCase{"tray_record", false, {}, {}, std::nullopt},
        SelectionCase{"tray_letters", false, {}, {}, std::nullopt},
        SelectionCase{"tray_quit", true, {}, {}, 0}, SelectionCase{"tray_quit", false, {}, {}, 0},
        SelectionCase{"print", true, {}, {}, std::nullopt},
        SelectionCase{"Tray_open", true, {}, {}, std::nullopt},
        SelectionCase{"", true, {}, {}, std::nullopt}));

// Selects the item through the fake's menu, with the tray set up, instead of calling the handler.
TEST(TraySelections, RecordWithTheWindowMinimisedRestoresItBeforeTheEvent) {
  FakeApplication application;
  application.builder().set_setup_hook(setup_tray);
  ASSERT_TRUE(application
                  .run([](FakeBackend& fake) {
                    // Minimised and hidden are separate states, so the window needs both to be
                    // undone.
                    fake.window("main")->minimized = true;
                    fake.window("main")->visible = false;
                    fake.select_menu("tray_record");
                  })
                  .has_value());
  const auto* window = application.fake().window("main");
  EXPECT_FALSE(window->minimized);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  ASSERT_EQ(application.fake().emitted_events().size(), 1u);
  EXPECT_EQ(application.fake().emitted_events()[0].first, "quick-record-requested");
}

TEST(TraySelections, QuitEndsTheApplicationWithStatusZeroWhileTheWindowIsHidden) {
  FakeApplication application;
  application.builder().set_setup_hook(setup_tray);
  const auto code = application.run([](FakeBackend& fake) {
    // A fatal failure here leaves only the lambda, not the test.
    ASSERT_TRUE(framework::hide_window(*framework::find_web_window(fake.application(), "main")));
    fake.select_menu("tray_quit");
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(application.fake().exit_code(), 0);
  // Quitting does not bring the hidden window back.
  EXPECT_FALSE(application.fake().window("main")->visible);
}

}  // namespace
}  // namespace scrivan::shell

/*
 * Runs the shortcut setup inside a fake application and checks which chords are grabbed and what a
 * key press then does to the main window, the page and the dictation action. Most tests go through
 * run_shortcut, which installs a setup hook, lets a scenario fire chords at the fake backend, and
 * copies the outcome into a ShortcutRun. The setup happens inside that call, so a taken chord or a
 * missing main window must be arranged before it. The last test swaps in the hook from
 * make_setup_hook to see how a refused chord is reported at start-up.
 */
#include "shell/global_shortcut.hpp"

#include <gtest/gtest.h>

#include "fake_application.hpp"
#include "shell/setup_hook.hpp"

namespace scrivan::shell {
namespace {

using framework::KeyChord;
using framework::KeyChordState;
using framework::KeyCode;
using framework::KeyModifier;
using testing::FakeApplication;
using testing::FakeBackend;

TEST(KeyChords, QuickRecordIsControlShiftBAndEqualChordsShareTheirId) {
  const auto chord = quick_record_chord();
  EXPECT_EQ(chord.modifiers, static_cast<std::uint8_t>(KeyModifier::Control) |
                                 static_cast<std::uint8_t>(KeyModifier::Shift));
  EXPECT_EQ(chord.key, KeyCode::KeyB);
  // The modifiers are given here in the opposite order to the last cases below; they are combined
  // as bits, so the order must not change the chord.
  EXPECT_EQ(chord,
            framework::make_key_chord({KeyModifier::Shift, KeyModifier::Control}, KeyCode::KeyB));
  // Each neighbour differs from the quick-record chord in one respect: another key, one modifier
  // fewer, one modifier more. The fake's table of taken chords is keyed by id, so ids that
  // collided would make one chord stand for another.
  for (const auto& other :
       {framework::make_key_chord({KeyModifier::Control, KeyModifier::Shift}, KeyCode::KeyD),
        framework::make_key_chord({KeyModifier::Control}, KeyCode::KeyB),
        framework::make_key_chord({KeyModifier::Control, KeyModifier::Shift, KeyModifier::Alt},
                                  KeyCode::KeyB)}) {
    EXPECT_NE(other.id, chord.id);
  }
}

// What one run leaves behind, gathered so that a test can compare it after the application has
// ended.
struct ShortcutRun {
  framework::Result<void> setup;
  int dictation_presses = 0;
  std::vector<KeyChord> grabbed;
  std::vector<std::string> requests;
  std::vector<std::pair<std::string, framework::Json>> events;
};

ShortcutRun run_shortcut(FakeApplication& application,
                         const std::function<void(FakeBackend&)>& scenario) {
  ShortcutRun run;
  application.builder().set_setup_hook(
      [&run](const framework::ApplicationHandle& app) -> framework::Result<void> {
        // The outcome is stored instead of being returned: the hook itself answers success, so the
        // scenario still runs when a chord was refused. The counting action refers to the local
        // `run`, so chords may be fired only while the scenario runs.
        run.setup = setup_global_shortcut(
            app, [&run](const framework::ApplicationHandle&) { ++run.dictation_presses; });
        return {};
      });
  EXPECT_TRUE(application.run(scenario).has_value());
  run.grabbed = application.fake().key_chords();
  run.requests = application.fake().request_log();
  run.events = application.fake().emitted_events();
  return run;
}

// The request log that one quick-record press must leave, in this order; comparing whole vectors
// also catches a repeated or additional request.
const std::vector<std::string> brought_forward{"main unminimize", "main show", "main focus"};
// The null pointer becomes a JSON null, so the event carries no payload.
const std::pair<std::string, framework::Json> quick_record_event{"quick-record-requested", nullptr};

TEST(KeyChords, DictationIsControlShiftD) {
  EXPECT_EQ(dictation_chord(),
            framework::make_key_chord({KeyModifier::Shift, KeyModifier::Control}, KeyCode::KeyD));
  EXPECT_NE(dictation_chord().id, quick_record_chord().id);
}

TEST(GlobalShortcut, RegistersTheQuickRecordChordThenTheDictationChord) {
  FakeApplication application;
  const auto run = run_shortcut(application, {});
  EXPECT_TRUE(run.setup.has_value());
  // The comparison depends on order, so it pins quick record as the first registration. The extra
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(run.grabbed, (std::vector{quick_record_chord(), dictation_chord()}));
}

TEST(GlobalShortcut, ADictationPressRunsTheDictationActionAndLeavesTheWindowAlone) {
  FakeApplication application;
  const auto run = run_shortcut(application, [](FakeBackend& fake) {
    // Hidden first, so that a press which wrongly brought the window forward would show in its
    // visibility as well as in the request log.
    fake.window("main")->visible = false;
    fake.fire_key_chord(dictation_chord(), KeyChordState::Pressed);
    // The release between the two presses must not count: three key events give two dictation
    // presses.
    fake.fire_key_chord(dictation_chord(), KeyChordState::Released);
    fake.fire_key_chord(dictation_chord(), KeyChordState::Pressed);
  });
  EXPECT_EQ(run.dictation_presses, 2);
  EXPECT_TRUE(run.requests.empty());
  EXPECT_TRUE(run.events.empty());
  EXPECT_FALSE(application.fake().window("main")->visible);
}

TEST(GlobalShortcut, ATakenDictationChordFailsTheSetupButQuickRecordStillWorks) {
  FakeApplication application;
  // Quick record is registered first, so refusing the second chord leaves the first one grabbed
  // and working, although the setup as a whole reports the failure.
  application.fake().taken_key_chords[dictation_chord().id] = "BadAccess on the grab";
  const auto run = run_shortcut(application, [](FakeBackend& fake) {
    fake.fire_key_chord(quick_record_chord(), KeyChordState::Pressed);
    fake.fire_key_chord(dictation_chord(), KeyChordState::Pressed);
  });
  ASSERT_FALSE(run.setup.has_value());
  EXPECT_EQ(run.setup.error(), "BadAccess on the grab");
  EXPECT_EQ(run.grabbed, std::vector{quick_record_chord()});
  EXPECT_EQ(run.events, std::vector{quick_record_event});
  EXPECT_EQ(run.dictation_presses, 0);
}

TEST(GlobalShortcut, APressBringsTheWindowForwardThenAsksForAQuickRecording) {
  FakeApplication application;
  const auto run = run_shortcut(application, [](FakeBackend& fake) {
    auto* window = fake.window("main");
    // Minimized and hidden at once, so the final state is right only if both conditions are undone
    // and the focus is given too.
    window->minimized = true;
    window->visible = false;
    fake.fire_key_chord(quick_record_chord(), KeyChordState::Pressed);
    // The release must add nothing, which is why exactly one event is expected below.
    fake.fire_key_chord(quick_record_chord(), KeyChordState::Released);
  });
  EXPECT_EQ(run.requests, brought_forward);
  EXPECT_EQ(run.events, std::vector{quick_record_event});
  const auto* window = application.fake().window("main");
  EXPECT_TRUE(window->visible && window->focused && !window->minimized);
}

// A chord and state that must have no effect; `name` becomes the suffix of the generated test's
// name.
struct IgnoredChordCase {
  const char* name;
  KeyChord chord;
  KeyChordState state;
};

class IgnoredChords : public ::testing::TestWithParam<IgnoredChordCase> {};

TEST_P(IgnoredChords, DoNothing) {
  FakeApplication application;
  const auto run = run_shortcut(application, [](FakeBackend& fake) {
    fake.fire_key_chord(GetParam().chord, GetParam().state);
    // Straight to the handler too, as for a chord the facility knows but this shell does not.
    int presses = 0;
    // This call has its own counter, because run.dictation_presses covers only the action that the
    // setup registered.
    on_key_chord(
        fake.application(), GlobalChords{quick_record_chord(), dictation_chord()},
        [&](const framework::ApplicationHandle&) { ++presses; }, GetParam().chord,
        GetParam().state);
    EXPECT_EQ(presses, 0);
  });
  EXPECT_TRUE(run.requests.empty());
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.dictation_presses, 0);
}

// The first two cases use chords that are registered but in the wrong state; the third is a press
// of a chord that lacks Shift.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoredChords,
    ::testing::Values(
        IgnoredChordCase{"Release", quick_record_chord(), KeyChordState::Released},
        IgnoredChordCase{"DictationRelease", dictation_chord(), KeyChordState::Released},
        IgnoredChordCase{"OtherChord",
                         framework::make_key_chord({KeyModifier::Control}, KeyCode::KeyB),
                         KeyChordState::Pressed}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(GlobalShortcut, WithoutTheMainWindowAPressSendsNothing) {
  FakeApplication application;
  // The chords are grabbed even without the window, so the setup succeeds; the press then sends
  // neither window requests nor the event.
  application.without_main_window();
  const auto run = run_shortcut(application, [](FakeBackend& fake) {
    fake.fire_key_chord(quick_record_chord(), KeyChordState::Pressed);
  });
  EXPECT_TRUE(run.setup.has_value());
  EXPECT_TRUE(run.requests.empty());
  EXPECT_TRUE(run.events.empty());
}

TEST(GlobalShortcut, ATakenChordFailsTheSetupAndNothingFires) {
  FakeApplication application;
  // Refusing the first chord ends with nothing grabbed, not even the dictation chord, unlike the
  // case where only the second is taken.
  application.fake().taken_key_chords[quick_record_chord().id] = "BadAccess on the grab";
  const auto run = run_shortcut(application, [](FakeBackend& fake) {
    fake.fire_key_chord(quick_record_chord(), KeyChordState::Pressed);
  });
  ASSERT_FALSE(run.setup.has_value());
  EXPECT_EQ(run.setup.error(), "BadAccess on the grab");
  EXPECT_TRUE(run.grabbed.empty());
  EXPECT_TRUE(run.events.empty());
}

TEST(GlobalShortcut, ASecondSetupCannotAddTheFacilityAgain) {
  FakeApplication application;
  framework::Result<void> second;
  const auto run = run_shortcut(application, [&](FakeBackend& fake) {
    // The hook has already added the facility by the time the scenario runs, so this second
    // attempt must fail. The empty action is harmless because no chord is fired.
    second = setup_global_shortcut(fake.application(), {});
  });
  EXPECT_TRUE(run.setup.has_value());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "the facility scrivan::framework::HotKeyFacility is running already");
  // Still the two chords of the first setup: the failed attempt neither adds to them nor gives
  // them up.
  EXPECT_EQ(run.grabbed.size(), 2u);
}

TEST(GlobalShortcut, ATakenChordIsReportedByTheSetupHookAndStartUpContinues) {
  FakeApplication application;
  application.fake().taken_key_chords[quick_record_chord().id] = "BadAccess on the grab";
  application.without_main_window();  // the hook then starts no offline watcher
  application.builder().set_setup_hook(
      make_setup_hook(std::make_shared<const std::atomic<bool>>(false), {}));
  bool scenario_ran = false;
  ::testing::internal::CaptureStderr();
  // The standard error stream is captured around the run alone. The refused chord must not stop
  // it: the scenario is reached and the exit code is 0.
  const auto code = application.run([&](FakeBackend&) { scenario_ran = true; });
  const auto diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(scenario_ran);
  // Searched for instead of compared whole, so other diagnostics from the start-up do not matter.
  EXPECT_NE(diagnostics.find("Global shortcut unavailable (likely already taken): BadAccess on the "
                             "grab\n"),
            std::string::npos)
      << diagnostics;
}

}  // namespace
}  // namespace scrivan::shell

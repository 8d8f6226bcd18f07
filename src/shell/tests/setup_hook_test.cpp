/*
 * Checks that setup steps run in order and that a failure in the first one stops startup, while
 * later failures are printed and passed over. One group feeds `run_setup_steps` with recording
 * steps whose outcome the test chooses; the other installs the hook from `make_setup_hook` in a
 * fake application and makes the shell's own steps fail. Both capture stderr around the run,
 * because the printed lines are part of the behaviour under test.
 */
#include "shell/setup_hook.hpp"

#include <gtest/gtest.h>

#include "fake_application.hpp"
#include "scoped_folder.hpp"
#include "shell/tray.hpp"

namespace scrivan::shell {
namespace {

using framework::ApplicationHandle;
using framework::Result;
using testing::FakeApplication;
using testing::FakeBackend;

// A step that records that it ran and fails with `error` when given one.
SetupStep recording_step(std::string_view prefix, std::string name,
                         std::optional<std::string> error, std::vector<std::string>& ran) {
  // The closure refers to `ran` by reference, so the list must outlive the step; the name and the
  // error are moved in and owned.
  return SetupStep{prefix,
                   [name = std::move(name), error = std::move(error),
                    &ran](const ApplicationHandle&) -> Result<void> {
                     // Recorded before a possible failure, so `ran` lists attempted steps,
                     // including failed ones.
                     ran.push_back(name);
                     if (error) {
                       return std::unexpected(*error);
                     }
                     return {};
                   }};
}

struct StepsOutcome {
  Result<void> result;
  std::vector<std::string> ran;
  std::string diagnostics;
};

StepsOutcome run_steps(const std::vector<std::pair<std::string_view, std::optional<std::string>>>&
                           prefixes_and_errors) {
  StepsOutcome outcome;
  std::vector<SetupStep> steps;
  for (std::size_t i = 0; i < prefixes_and_errors.size(); ++i) {
    const auto& [prefix, error] = prefixes_and_errors[i];
    steps.push_back(recording_step(prefix, "step " + std::to_string(i + 1), error, outcome.ran));
  }
  FakeApplication application;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    outcome.result = run_setup_steps(fake.application(), steps);
                  })
                  .has_value());
  outcome.diagnostics = ::testing::internal::GetCapturedStderr();
  return outcome;
}

// These prefixes end in a colon and a space, because the printed line is prefix, error and newline
// joined with nothing between.
constexpr std::string_view tray_prefix = "Tray icon unavailable: ";
constexpr std::string_view window_events_prefix =
    "Window events unavailable (close-to-tray, file drop): ";
constexpr std::string_view shortcut_prefix = "Global shortcut unavailable (likely already taken): ";
constexpr std::string_view offline_prefix = "Offline fallback not available: ";
constexpr std::string_view sweep_prefix = "Dropped-audio staging sweep failed: ";

TEST(SetupSteps, AFailingFirstStepEndsSetupBeforeTheOthers) {
  const auto outcome = run_steps(
      {{"", "menu refused"}, {tray_prefix, std::nullopt}, {offline_prefix, std::nullopt}});
  // The first step's error is returned to the caller instead of being printed, hence the empty
  // diagnostics.
  ASSERT_FALSE(outcome.result.has_value());
  EXPECT_EQ(outcome.result.error(), "menu refused");
  EXPECT_EQ(outcome.ran, std::vector<std::string>{"step 1"});
  EXPECT_EQ(outcome.diagnostics, "");
}

TEST(SetupSteps, LaterFailuresPrintTheirLineAndTheNextStepsStillRunInOrder) {
  // Steps 2, 3, 5 and 6 fail and step 4 succeeds between them, so the four lines show that a
  // failure affects neither its neighbours nor the overall result.
  const auto outcome = run_steps({{"", std::nullopt},
                                  {tray_prefix, "no status notifier"},
                                  {window_events_prefix, "no window"},
                                  {shortcut_prefix, std::nullopt},
                                  {offline_prefix, "main window not found"},
                                  {sweep_prefix, "no data folder"}});
  EXPECT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.ran,
            (std::vector<std::string>{"step 1", "step 2", "step 3", "step 4", "step 5", "step 6"}));
  EXPECT_EQ(outcome.diagnostics,
            "Tray icon unavailable: no status notifier\n"
            "Window events unavailable (close-to-tray, file drop): no window\n"
            "Offline fallback not available: main window not found\n"
            "Dropped-audio staging sweep failed: no data folder\n");
}

TEST(SetupSteps, AllSucceedingPrintNothing) {
  const auto outcome =
      run_steps({{"", std::nullopt}, {tray_prefix, std::nullopt}, {offline_prefix, std::nullopt}});
  EXPECT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.ran.size(), 3u);
  EXPECT_EQ(outcome.diagnostics, "");
}

// `code` holds the exit code, and `scenario_ran` tells whether startup got as far as the scenario,
// which a failed setup prevents.
struct HookRun {
  Result<int> code;
  bool scenario_ran = false;
  std::string diagnostics;
};

// Runs the application with the shell's own setup hook.
HookRun run_with_shell_hook(FakeApplication& application) {
  // The hook has to be installed before `run`, which calls it ahead of the scenario.
  application.builder().set_setup_hook(
      make_setup_hook(std::make_shared<const std::atomic<bool>>(false), {}));
  HookRun run;
  ::testing::internal::CaptureStderr();
  run.code = application.run([&](FakeBackend&) { run.scenario_ran = true; });
  run.diagnostics = ::testing::internal::GetCapturedStderr();
  return run;
}

TEST(ShellSetupHook, AFailingMenuStopsStartUpBeforeTheTray) {
  FakeApplication application;
  application.fake().fail_menu_bar = "menu refused";
  const auto run = run_with_shell_hook(application);
  // A failed setup is not an error of `run` itself: it yields a value, the exit code 1.
  ASSERT_TRUE(run.code.has_value());
  EXPECT_EQ(*run.code, 1);
  EXPECT_FALSE(run.scenario_ran);
  EXPECT_EQ(run.diagnostics,
            "Failed to setup app: error encountered during setup hook: menu refused\n");
  EXPECT_EQ(application.fake().tray_icon(tray_icon_id), nullptr);
  EXPECT_FALSE(application.fake().menu_bar().has_value());
}

TEST(ShellSetupHook, LaterFailuresAreReportedAndStartUpContinues) {
  FakeApplication application;
  // One missing window breaks two steps, window events and offline fallback, and the tray is made
  // to fail separately. The exact comparison also means that the shortcut and sweep steps print
  // nothing here.
  application.without_main_window();
  application.fake().fail_tray_icon = "no status notifier";
  const auto run = run_with_shell_hook(application);
  ASSERT_TRUE(run.code.has_value());
  EXPECT_EQ(*run.code, 0);
  EXPECT_TRUE(run.scenario_ran);
  EXPECT_TRUE(application.fake().menu_bar().has_value());
  EXPECT_EQ(run.diagnostics,
            "Tray icon unavailable: no status notifier\n"
            "Window events unavailable (close-to-tray, file drop): main window not found\n"
            "Offline fallback not available: main window not found\n");
}

TEST(ShellSetupHook, TheSweepRunsLastAndItsFailureIsReported) {
  FakeApplication application;
  application.without_main_window();
  // The data folder comes from XDG_DATA_HOME or, failing that, from HOME, so both are removed to
  // make the sweep fail. The guards put them back when the test ends.
  testing::ScopedVariable no_data_home("XDG_DATA_HOME", std::nullopt);
  testing::ScopedVariable no_home("HOME", std::nullopt);
  const auto run = run_with_shell_hook(application);
  ASSERT_TRUE(run.code.has_value());
  EXPECT_EQ(*run.code, 0);
  EXPECT_TRUE(run.scenario_ran);
  const std::string sweep_line =
      "Offline fallback not available: main window not found\n"
      "Dropped-audio staging sweep failed: could not resolve the data folder: HOME is not set\n";
  // Just the tail is compared, which leaves open what earlier steps print. The offline line is
  // included to fix the order: the sweep's message has to follow it directly.
  EXPECT_TRUE(run.diagnostics.ends_with(sweep_line)) << run.diagnostics;
}

TEST(ShellSetupHook, ReleasesItsReferenceToTheFlagOnceItHasRun) {
  auto flag = std::make_shared<const std::atomic<bool>>(false);
  FakeApplication application;
  application.without_main_window();  // no watcher, which would hold a further reference
  application.builder().set_setup_hook(make_setup_hook(flag, {}));
  // Zero cannot be the count of a live pointer, so a scenario that never ran would fail the check
  // below.
  long references_during_scenario = 0;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(application.run([&](FakeBackend&) { references_during_scenario = flag.use_count(); })
                  .has_value());
  ::testing::internal::GetCapturedStderr();
  // The one reference left is the test's own `flag`: the copy given to the hook is gone by the
  // time the scenario runs.
  EXPECT_EQ(references_during_scenario, 1);
}

}  // namespace
}  // namespace scrivan::shell

/*
 * Checks the application's life from assembly to process exit: which page loads set the shared
 * flag, what assemble_application() registers and in which order, what a second launch does, and
 * which status the process ends with. The hook is tested first by direct calls and then through
 * the fake backend, which turns raw load signals into hook calls. Tests of the assembled
 * application act inside run(), where a live handle exists, and inspect the fake afterwards. The
 * functions that end the process do not return, so they run as death tests in a child process.
 */
#include "app/run.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <typeindex>
#include <vector>

#include "configuration/build_values.hpp"
#include "fake_application.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/facilities/key_value_store.hpp"
#include "framework/facilities/login_item.hpp"
#include "framework/facilities/notification.hpp"
#include "framework/facilities/opener.hpp"
#include "framework/facilities/persisted_scope.hpp"
#include "framework/facilities/single_instance.hpp"
#include "framework/facilities/sql.hpp"
#include "framework/facilities/updater.hpp"
#include "framework/process_stop.hpp"
#include "global_dictation/dictation.hpp"
#include "global_dictation/dictation_platform.hpp"
#include "shell/pending_letter.hpp"
#include "shell/tray.hpp"
#include "shell/tray_title.hpp"

namespace scrivan::app {
namespace {

using shell::PendingLetter;
using shell::tray_icon_id;
using shell::TrayTitle;

using framework::PageLoadInfo;
using shell::testing::FakeApplication;
using shell::testing::FakeBackend;

// Taken from the build values, so the cases follow the configured origin and domain; std::string
// lets them append paths with +.
const std::string service_origin = config::build_values::service_origin;
const std::string idp_domain = config::build_values::idp_domain;

// One load reported to the hook, and whether the flag, which starts false, must be true
// afterwards.
struct LoadCase {
  std::string url;
  PageLoadInfo::Stage stage;
  bool sets_flag;
};

class PageLoadHook : public ::testing::TestWithParam<LoadCase> {};

TEST_P(PageLoadHook, SetsTheFlagOnlyForAFinishedTrustedLoad) {
  auto flag = std::make_shared<TrustedPageLoaded>(false);
  const auto hook = make_page_load_hook(flag);
  const auto url = url::parse_absolute_url(GetParam().url);
  ASSERT_TRUE(url.has_value()) << GetParam().url;
  // The null application handle is enough because the hook needs just the URL and the stage. A
  // hook that reached into the application would need a real handle here.
  const framework::WebWindow window(framework::ApplicationHandle(nullptr), "main");
  hook(window, PageLoadInfo{*url, GetParam().stage});
  EXPECT_EQ(flag->load(), GetParam().sets_flag) << GetParam().url;
}

using Stage = PageLoadInfo::Stage;
// Path and query do not matter for the service origin, but the stage does: the same URL counts
// when finished and not when started. A login subdomain of the identity domain counts, whereas the
// bare domain, a local file and a foreign site do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageLoadHook,
    ::testing::Values(LoadCase{service_origin + "/", Stage::LoadFinished, true},
                      LoadCase{service_origin + "/letters/7?tab=1", Stage::LoadFinished, true},
                      LoadCase{service_origin + "/", Stage::LoadStarted, false},
                      LoadCase{"https://login." + idp_domain + "/", Stage::LoadFinished, true},
                      LoadCase{"https://login." + idp_domain + "/", Stage::LoadStarted, false},
                      LoadCase{"https://" + idp_domain + "/", Stage::LoadFinished, false},
                      LoadCase{"file:///usr/share/scrivan/offline.html", Stage::LoadFinished,
                               false},
                      LoadCase{"https://elsewhere.example/", Stage::LoadFinished, false}));

TEST(PageLoadHookFlag, StaysSetAfterAnUntrustedLoad) {
  auto flag = std::make_shared<TrustedPageLoaded>(false);
  const auto hook = make_page_load_hook(flag);
  const framework::WebWindow window(framework::ApplicationHandle(nullptr), "main");
  // The flag is a latch: the service load sets it, and the local page that finishes next must not
  // clear it. The parse results are dereferenced unchecked, so these URLs must stay valid.
  hook(window, PageLoadInfo{*url::parse_absolute_url(service_origin + "/"), Stage::LoadFinished});
  hook(window,
       PageLoadInfo{*url::parse_absolute_url("file:///tmp/offline.html"), Stage::LoadFinished});
  EXPECT_TRUE(flag->load());
}

TEST(PageLoadHookFlag, AFailedLoadOfTheServiceIsNoFinishedLoad) {
  FakeApplication application;
  auto flag = std::make_shared<TrustedPageLoaded>(false);
  // Goes through the framework instead of calling the hook directly, because a failure exists only
  // in the backend's stages; the hook's own stage type is used here with just LoadStarted and
  // LoadFinished.
  application.builder().set_page_load_hook(make_page_load_hook(flag));
  ASSERT_TRUE(
      application
          .run([&](FakeBackend& fake) {
            // A failed load also ends with a finished signal, which is not the page's LoadFinished.
            fake.deliver_page_load("main", service_origin + "/", framework::PageLoadStage::Started);
            fake.deliver_page_load("main", service_origin + "/", framework::PageLoadStage::Failed);
            fake.deliver_page_load("main", service_origin + "/",
                                   framework::PageLoadStage::Finished);
            // Checked in the middle of the run, since the second sequence sets the flag and would
            // hide a wrong value from the first.
            EXPECT_FALSE(flag->load());
            // A new start must forget the earlier failure. The same URL now goes from started to
            // finished without failing, and this time the flag is set.
            fake.deliver_page_load("main", service_origin + "/", framework::PageLoadStage::Started);
            fake.deliver_page_load("main", service_origin + "/",
                                   framework::PageLoadStage::Finished);
          })
          .has_value());
  EXPECT_TRUE(flag->load());
}

// The assembled application, with the page already counted as loaded so that the offline
// watcher started by the setup hook ends without probing.
TEST(AssembledApplication, RegistersTheFacilitiesAndStateAndRunsTheSetupSteps) {
  FakeApplication application;
  assemble_application(application.builder());
  bool all_registered = false;
  ::testing::internal::CaptureStderr();
  const auto code = application.run([&](FakeBackend& fake) {
    const auto app = fake.application();
    // Looked up inside the run, where the handle is live. One missing type turns the whole chain
    // false, so a failure does not tell which of the fourteen is absent.
    all_registered = framework::try_shared_state<framework::SingleInstanceFacility>(app) &&
                     framework::try_shared_state<framework::FileAccessFacility>(app) &&
                     framework::try_shared_state<framework::PersistedScopeFacility>(app) &&
                     framework::try_shared_state<framework::DialogFacility>(app) &&
                     framework::try_shared_state<framework::KeyValueStoreFacility>(app) &&
                     framework::try_shared_state<framework::SqlFacility>(app) &&
                     framework::try_shared_state<framework::UpdaterFacility>(app) &&
                     framework::try_shared_state<framework::OpenerFacility>(app) &&
                     framework::try_shared_state<framework::NotificationFacility>(app) &&
                     framework::try_shared_state<framework::LoginItemFacility>(app) &&
                     framework::try_shared_state<PendingLetter>(app) &&
                     framework::try_shared_state<TrayTitle>(app) &&
                     framework::try_shared_state<global_dictation::Dictation>(app) &&
                     framework::try_shared_state<global_dictation::DictationPlatform>(app);
    fake.deliver_page_load("main", service_origin + "/", framework::PageLoadStage::Finished);
  });
  // Collected before the first ASSERT, because a failing ASSERT returns from the test and
  // GoogleTest allows just one stderr capture at a time.
  const auto diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(all_registered);
  EXPECT_TRUE(application.fake().app_info().single_instance);
  EXPECT_TRUE(application.fake().menu_bar().has_value());
  EXPECT_NE(application.fake().tray_icon(tray_icon_id), nullptr);
  // A normal start must write nothing to stderr, so a new diagnostic in a setup step fails this
  // test.
  EXPECT_EQ(diagnostics, "");
}

TEST(AssembledApplication, AddsTheTenFacilitiesInTheirFixedOrder) {
  FakeApplication application;
  application.without_main_window();  // no offline watcher
  assemble_application(application.builder());
  std::vector<std::type_index> types;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(
      application.run([&](FakeBackend& fake) { types = facility_types(fake.application()); })
          .has_value());
  ::testing::internal::GetCapturedStderr();
  // The framework's own built-in facilities (window, menu, tray ...) follow the assembled ten.
  ASSERT_GE(types.size(), 10u);
  // Keeps the first ten, so with twelve types the last two are dropped. The size check above is
  // required, as begin() + 10 past the end would be undefined.
  types.erase(types.begin() + 10, types.end());
  // Comparing whole vectors makes order count: two swapped facilities fail even though both are
  // registered.
  EXPECT_EQ(types,
            (std::vector<std::type_index>{
                typeid(framework::SingleInstanceFacility), typeid(framework::FileAccessFacility),
                typeid(framework::PersistedScopeFacility), typeid(framework::DialogFacility),
                typeid(framework::KeyValueStoreFacility), typeid(framework::SqlFacility),
                typeid(framework::UpdaterFacility), typeid(framework::OpenerFacility),
                typeid(framework::NotificationFacility), typeid(framework::LoginItemFacility)}));
}

TEST(AssembledApplication, ASecondLaunchBringsTheWindowForwardOnTheUiThread) {
  FakeApplication application;
  assemble_application(application.builder());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(application
                  .run([](FakeBackend& fake) {
                    fake.deliver_page_load("main", service_origin + "/",
                                           framework::PageLoadStage::Finished);
                    // Hidden first, so that the window being visible at the end is the work of the
                    // second launch.
                    ASSERT_TRUE(framework::hide_window(
                        *framework::find_web_window(fake.application(), "main")));
                    // Taken after hiding, so that the wait below counts requests made from here
                    // on. If the log holds 1 entry now, the loop waits until it holds 4.
                    const auto logged_before = fake.request_log().size();
                    // The arguments and directory are arbitrary; the expected requests do not
                    // depend on them.
                    fake.launch_again({"scrivan", "--ignored"}, "/tmp");
                    // The callback runs on a worker, which queues the three requests to the loop;
                    // drain the queue until they have run (bounded, so a lost request fails instead
                    // of hanging).
                    for (int round = 0;
                         round < 10'000 && fake.request_log().size() < logged_before + 3; ++round) {
                      // The queued requests run on this thread, and the sleep gives the worker
                      // time to queue them. With 10,000 rounds of at least 1 ms, a lost request is
                      // given up after ten seconds or somewhat more.
                      fake.run_posted_tasks();
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                  })
                  .has_value());
  ::testing::internal::GetCapturedStderr();
  const auto& log = application.fake().request_log();
  // Demands one entry more than the three of the second launch, and also keeps end() - 3 inside
  // the log.
  ASSERT_GE(log.size(), 4u);
  // The order is part of the check: the window is restored, then shown, and focused last.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"main unminimize", "main show", "main focus"}));
  // The test thread called run() and therefore owns the loop. A request made directly from the
  // worker would carry another thread id and fail here.
  for (const auto thread : application.fake().request_threads()) {
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_TRUE(application.fake().window("main")->visible);
  EXPECT_TRUE(application.fake().window("main")->focused);
}

TEST(AssembledApplication, ASecondLaunchWithoutTheWindowDoesNothing) {
  FakeApplication application;
  application.without_main_window();
  assemble_application(application.builder());
  ::testing::internal::CaptureStderr();
  // With no main window there is nothing to bring forward, so the launch must leave the request
  // log empty and the run must still succeed.
  ASSERT_TRUE(application.run([](FakeBackend& fake) { fake.launch_again({}, "/"); }).has_value());
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(application.fake().request_log().empty());
}

TEST(AssembledApplication, ASecondInstanceEndsWithStatusZeroBeforeAnyWindow) {
  FakeApplication application;
  assemble_application(application.builder());
  // Set before run(), because the decision to give way to the other instance is made during
  // start-up.
  application.fake().set_other_instance_running(true);
  const auto code = application.run();
  ASSERT_TRUE(code.has_value());
  // Giving way is a success and not an error: the result holds status 0, yet the loop did not
  // start and no window was created.
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(application.fake().loop_started());
  EXPECT_TRUE(application.fake().created_windows().empty());
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so keep the suffix:
// starting a child process is less reliable once other tests have created threads. The pattern is
// anchored at both ends, so output besides this one line fails.
TEST(ProcessStopDeathTest, WritesOneLineAndExitsWithStatus101) {
  EXPECT_EXIT(
      framework::stop_process("building the generated application context failed during creation"),
      ::testing::ExitedWithCode(101),
      "^building the generated application context failed during creation\n$");
}

TEST(EndProcessAfterRunDeathTest, ExitsWithTheCodeTheApplicationAskedFor) {
  // The value of a successful run becomes the exit status unchanged, 0 as well as 3, and the empty
  // pattern demands silence on stderr.
  EXPECT_EXIT(end_process_after_run(framework::Result<int>(0)), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(end_process_after_run(framework::Result<int>(3)), ::testing::ExitedWithCode(3), "^$");
}

TEST(EndProcessAfterRunDeathTest, AFailedRunStopsWithItsLine) {
  // A failed run has no status of its own, so it ends with 101, as stop_process() does. The error
  // text is appended to a fixed beginning and the whole stays on one line.
  EXPECT_EXIT(end_process_after_run(std::unexpected(std::string("could not start the application: "
                                                                "no session"))),
              ::testing::ExitedWithCode(101),
              "^running the application failed: could not start the application: no session\n$");
}

}  // namespace
}  // namespace scrivan::app

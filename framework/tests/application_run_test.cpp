/*
 * Runs a framework application against a fake platform backend and checks start order, exit
 * status, the single-instance hand-over, page-load reports, microphone permission, folders and URL
 * opening. A test adds its hooks and facilities to app.builder first, because they take part in
 * the start, and then hands a scenario to app.run. The scenario receives the fake and plays the
 * platform's part through it: it delivers events, asks for permissions or runs posted tasks. Hooks
 * write into locals captured by reference, which the test compares during the run or after it. The
 * value of app.run is the exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "framework/application.hpp"
#include "framework/facilities/opener.hpp"
#include "framework/facilities/single_instance.hpp"
#include "framework/window.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Writes into a vector owned by the test, because the builder takes the facility over and the test
// keeps no pointer to it.
class RecordingFacility : public Facility {
 public:
  explicit RecordingFacility(std::vector<std::string>& log) : log_(log) {}
  void start(const ApplicationHandle& app) override {
    // Logs the result of a window lookup and not just the call, so the entry itself shows whether
    // the window existed when facilities started.
    log_.push_back(find_web_window(app, "main") ? "start with window" : "start without window");
  }

 private:
  std::vector<std::string>& log_;
};

TEST(ApplicationRun, CreatesTheConfiguredWindowThenStartsFacilitiesThenRunsSetup) {
  test::TestApp app;
  std::vector<std::string> log;
  app.builder->add_facility(std::make_unique<RecordingFacility>(log))
      .set_setup_hook([&](const ApplicationHandle&) -> Result<void> {
        log.push_back("setup");
        return {};
      });
  EXPECT_EQ(app.run([](testing::FakeBackend&) {}), 0);
  // One comparison covers presence, order and count: a second start or a setup that ran too early
  // would change the list.
  EXPECT_EQ(log, (std::vector<std::string>{"start with window", "setup"}));
  // The fake still holds its record of the window after the loop has ended. The null check below
  // must abort the test, since the later lines dereference the pointer.
  const auto* main = app.fake->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec.url, "https://app.scrivan.example/");
  EXPECT_EQ(main->spec.title, "Scrivan");
  EXPECT_EQ(main->spec.width, 1280);
  EXPECT_EQ(main->spec.height, 800);
  EXPECT_EQ(main->spec.min_width, 1024);
  EXPECT_EQ(main->spec.min_height, 600);
  EXPECT_TRUE(main->spec.visible && main->spec.resizable && main->spec.decorated);
  EXPECT_FALSE(main->spec.centred);
  EXPECT_EQ(app.fake->app_info().identifier, "example.scrivan.client");
  EXPECT_EQ(app.fake->app_info().display_name, "Scrivan");
}

TEST(ApplicationRun, AFailingSetupHookEndsWithItsLineAndStatusOne) {
  test::TestApp app;
  bool scenario_ran = false;
  app.builder->set_setup_hook([](const ApplicationHandle&) -> Result<void> {
    // This text must come back as the tail of the line on standard error, behind two fixed
    // prefixes.
    return std::unexpected(std::string("menu broke"));
  });
  // Capture has to begin before the run, because the line is written while run is still active.
  CaptureStderr();
  const int code = app.run([&](testing::FakeBackend&) { scenario_ran = true; });
  EXPECT_EQ(GetCapturedStderr(),
            "Failed to setup app: error encountered during setup hook: menu broke\n");
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(scenario_ran);
  // The record is there but marked as no longer existing: the window was created before setup ran
  // and was gone once setup had failed.
  EXPECT_FALSE(app.fake->window("main")->exists);
}

TEST(ApplicationRun, ExitApplicationFromAWorkerEndsTheLoopWithItsCode) {
  test::TestApp app;
  const int code = app.run([](testing::FakeBackend& fake) {
    std::promise<void> done;
    // The handle is copied into the task, while done is captured by reference and lives in the
    // scenario, so the scenario must wait before it returns.
    spawn_async_task(fake.application(), [&, app = fake.application()] {
      exit_application(app, 3);
      done.set_value();
    });
    done.get_future().wait();
    // exit_application has already returned on the worker here, yet no code is set: the request is
    // only posted, and it takes effect when the posted tasks run.
    EXPECT_FALSE(fake.exit_code());
    fake.run_posted_tasks();
  });
  EXPECT_EQ(code, 3);
}

TEST(ApplicationRun, AWindowThatCannotBeCreatedIsAnError) {
  test::TestApp app;
  app.fake->fail_create_window = "no display";
  // The scenario is installed by hand because this test bypasses app.run. It calls run_application
  // itself to compare the error, which a plain int could not carry.
  app.fake->set_scenario([](testing::FakeBackend&) {});
  EXPECT_EQ(app.builder->run_application(test::test_context()),
            Result<int>(std::unexpected(std::string("no display"))));
}

TEST(SingleInstance, ASecondLaunchHandsOverAndEndsWithZeroBeforeAnyWindow) {
  test::TestApp app;
  bool setup_ran = false;
  app.builder
      ->add_facility(std::make_unique<SingleInstanceFacility>(
          [](const ApplicationHandle&, std::vector<std::string>, std::filesystem::path) {}))
      .set_setup_hook([&](const ApplicationHandle&) -> Result<void> {
        setup_ran = true;
        return {};
      });
  // Must be set before the run, since the hand-over is decided during start. The exit code is 0,
  // as after a normal run, so the checks on loop, windows and setup are what tell the two apart.
  app.fake->set_other_instance_running(true);
  EXPECT_EQ(app.run([](testing::FakeBackend&) {}), 0);
  EXPECT_TRUE(app.fake->app_info().single_instance);
  EXPECT_FALSE(app.fake->loop_started());
  EXPECT_TRUE(app.fake->created_windows().empty());
  EXPECT_FALSE(setup_ran);
}

TEST(SingleInstance, TheRunningInstanceGetsArgumentsAndFolderOnAWorker) {
  test::TestApp app;
  // Carries the handler's data to the scenario's thread. A promise accepts one value, so the
  // handler is expected to run once for the single launch below.
  std::promise<std::tuple<std::vector<std::string>, std::filesystem::path, std::thread::id>> got;
  app.builder->add_facility(std::make_unique<SingleInstanceFacility>(
      [&](const ApplicationHandle&, std::vector<std::string> arguments,
          std::filesystem::path folder) {
        // The thread id is taken inside the handler, as only there does it name the thread that
        // the handler runs on.
        got.set_value({std::move(arguments), std::move(folder), std::this_thread::get_id()});
      }));
  app.run([&](testing::FakeBackend& fake) {
    fake.launch_again({"scrivan", "--x"}, "/home/user");
    // Blocks until the handler has run. A handler queued for this same thread could never get its
    // turn while this waits.
    auto [arguments, folder, thread] = got.get_future().get();
    EXPECT_EQ(arguments, (std::vector<std::string>{"scrivan", "--x"}));
    EXPECT_EQ(folder, "/home/user");
    EXPECT_NE(thread, std::this_thread::get_id());
  });
}

TEST(PageLoads, AFailedLoadIsNoFinishedLoad) {
  test::TestApp app;
  std::vector<std::string> seen;
  app.builder->set_page_load_hook([&](const WebWindow& window, const PageLoadInfo& info) {
    seen.push_back(window.label() + " " +
                   (info.stage == PageLoadInfo::Stage::LoadStarted ? "started " : "finished ") +
                   info.url.href());
  });
  app.run([](testing::FakeBackend& fake) {
    const auto root = test::service_root;
    // Six deliveries yield three entries. The Finished that follows Failed is swallowed, Committed
    // is not reported, and the next Started begins afresh, so the offline page gets both of its
    // entries.
    fake.deliver_page_load("main", root, PageLoadStage::Started);
    fake.deliver_page_load("main", root, PageLoadStage::Failed);
    fake.deliver_page_load("main", root, PageLoadStage::Finished);
    fake.deliver_page_load("main", "file:///r/offline.html", PageLoadStage::Started);
    fake.deliver_page_load("main", "file:///r/offline.html", PageLoadStage::Committed);
    fake.deliver_page_load("main", "file:///r/offline.html", PageLoadStage::Finished);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"main started https://app.scrivan.example/",
                                            "main started file:///r/offline.html",
                                            "main finished file:///r/offline.html"}));
}

struct PermissionCase {
  std::string page;
  PagePermission permission;
  bool granted;
};

class MediaPermissions : public ::testing::TestWithParam<PermissionCase> {};

// Runs once for each row of the table below, with a new application each time, so no answer can
// carry over between rows.
TEST_P(MediaPermissions, MicrophoneOnlyForTheServiceOrigin) {
  test::TestApp app;
  app.run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(fake.request_permission("main", GetParam().page, GetParam().permission),
              GetParam().granted);
  });
}

// The rows vary one part of the origin at a time. Port 443 is the https default and so still
// matches, while 8443, plain http and another host do not; the path plays no part. Camera and
// Other are refused even for the service's own page.
INSTANTIATE_TEST_SUITE_P(
    Table, MediaPermissions,
    ::testing::Values(
        PermissionCase{"https://app.scrivan.example/letters/1", PagePermission::Microphone, true},
        PermissionCase{"https://app.scrivan.example:443/", PagePermission::Microphone, true},
        PermissionCase{"http://app.scrivan.example/", PagePermission::Microphone, false},
        PermissionCase{"https://app.scrivan.example:8443/", PagePermission::Microphone, false},
        PermissionCase{"https://auth.scrivan.example/", PagePermission::Microphone, false},
        PermissionCase{"https://evil.example/", PagePermission::Microphone, false},
        PermissionCase{"file:///tmp/offline.html", PagePermission::Microphone, false},
        PermissionCase{"https://app.scrivan.example/", PagePermission::Camera, false},
        PermissionCase{"https://app.scrivan.example/", PagePermission::Other, false}));

TEST(Folders, DataFolderFollowsXdgDataHomeAndTheIdentifier) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. Afterwards
    // saved serves only to tell an unset variable from an empty one.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(app_data_folder(fake.application()),
              Result<std::filesystem::path>("/data/home/example.scrivan.client"));
    // A relative value is passed over, and the folder falls back to .local/share below the home
    // folder.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    if (!home.empty()) {
      EXPECT_EQ(app_data_folder(fake.application()),
                Result<std::filesystem::path>(std::filesystem::path(home) / ".local/share" /
                                              "example.scrivan.client"));
    }
    // The environment belongs to the whole process, so the old state is put back for the tests
    // that follow, including the state of not being set.
    if (saved != nullptr)
      setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  });
}

TEST(Folders, ResourcesComeFromTheSourceTreeWhenRunFromTheBuildTree) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto folder = resource_folder(fake.application());
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->filename(), "resources");
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    // Replaces the fake's answer with an error, which must reach the caller with its text
    // unchanged.
    fake.resource_folder = std::unexpected(std::string("gone"));
    EXPECT_EQ(resource_folder(fake.application()),
              Result<std::filesystem::path>(std::unexpected(std::string("gone"))));
  });
}

TEST(Opener, OpensThroughThePlatformOnceRunning) {
  test::TestApp app;
  auto opener = std::make_unique<OpenerFacility>();
  // Asked before the facility is handed to the builder, so no application stands behind it and it
  // answers with an error.
  EXPECT_EQ(opener->open_url_detached("https://x.example/"),
            Result<void>(std::unexpected(std::string("the opener is not running"))));
  app.builder->add_facility(std::move(opener));
  app.run([](testing::FakeBackend& fake) {
    // The unique_ptr was moved into the builder, so the running facility is fetched again by its
    // type.
    auto& running = shared_state<OpenerFacility>(fake.application());
    EXPECT_TRUE(running.open_url_detached("https://app.scrivan.example/contact"));
    EXPECT_EQ(fake.opened_urls(), std::vector<std::string>{"https://app.scrivan.example/contact"});
  });
}

}  // namespace
}  // namespace scrivan::framework

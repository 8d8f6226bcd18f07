/*
 * Checks how the offline fallback is prepared and when its probe counts the service as up. Most
 * setup tests go through `setup_in`, which runs `setup_offline_fallback` inside a fake application
 * with a launcher that stores the watcher's resources, so no thread starts. The death test passes
 * no launcher and so reaches the real thread start. The probe tests talk to a local HTTP server,
 * and the last test reads the offline page from the source resources.
 */
#include "shell/offline_fallback.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "configuration/build_values.hpp"
#include "fake_application.hpp"
#include "framework/testing/local_http_server.hpp"
#include "framework/testing/thread_limits.hpp"

namespace scrivan::shell {
namespace {

using testing::FakeApplication;
using testing::FakeBackend;

struct QuotedCase {
  std::string path;
  std::string quoted;
};

class QuotedPath : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedPath, QuotesAndEscapes) {
  EXPECT_EQ(quoted_path(GetParam().path), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPath,
    ::testing::Values(QuotedCase{"/usr/share/scrivan/offline.html",
                                 "\"/usr/share/scrivan/offline.html\""},
                      QuotedCase{"/tmp/a \"b\"/offline.html", "\"/tmp/a \\\"b\\\"/offline.html\""},
                      QuotedCase{"/tmp/back\\slash", "\"/tmp/back\\\\slash\""},
                      QuotedCase{"/tmp/line\nbreak\ttab\r", "\"/tmp/line\\nbreak\\ttab\\r\""},
                      QuotedCase{"/tmp/\x01\x1b\x7f", "\"/tmp/\\u{1}\\u{1b}\\u{7f}\""},
                      QuotedCase{"/tmp/caf\xC3\xA9", "\"/tmp/caf\xC3\xA9\""},
                      QuotedCase{"/tmp/\xFF\xFE.html", "\"/tmp/\\xFF\\xFE.html\""},
                      QuotedCase{"/tmp/caf\xC3", "\"/tmp/caf\\xC3\""},
                      QuotedCase{"/tmp/\xE2\x82x\xE2\x82\xAC", "\"/tmp/\\xE2\\x82x\xE2\x82\xAC\""},
                      QuotedCase{"/tmp/\xED\xA0\x80", "\"/tmp/\\xED\\xA0\\x80\""},
                      QuotedCase{"/tmp/\xC2\x85\xC2\xA0", "\"/tmp/\\u{85}\xC2\xA0\""}));

// Runs the setup step; a watcher it hands over is kept here instead of being started.
framework::Result<void> setup_in(FakeApplication& application, bool page_already_loaded = true,
                                 std::vector<OfflineWatcherResources>* launched = nullptr) {
  // Stays empty if the scenario never runs, in which case the helper reports "setup did not run"
  // instead of a success.
  std::optional<framework::Result<void>> result;
  auto flag = std::make_shared<const std::atomic<bool>>(page_already_loaded);
  const OfflineWatcherLauncher keep = [&](OfflineWatcherResources resources) {
    if (launched != nullptr)
      launched->push_back(std::move(resources));
  };
  EXPECT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    result = setup_offline_fallback(fake.application(), flag, keep);
                  })
                  .has_value());
  return result.value_or(std::unexpected(std::string("setup did not run")));
}

// Setup checks the page before the window, so reaching this error means that the fake's default
// resource folder already holds a usable offline.html.
TEST(SetupOfflineFallback, FailsWithoutTheMainWindow) {
  FakeApplication application;
  application.without_main_window();
  const auto result = setup_in(application, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "main window not found");
}

// A private folder standing in for the bundle's resources.
class ResourceFolder {
 public:
  ResourceFolder() {
    // The process id separates test processes running side by side, and the counter separates
    // folders within one process, so a loop gets a new folder on each pass.
    path_ = std::filesystem::temp_directory_path() /
            ("shell-resources-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~ResourceFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ResourceFolder(const ResourceFolder&) = delete;
  ResourceFolder& operator=(const ResourceFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

TEST(SetupOfflineFallback, FailsWhenTheOfflinePageIsMissingOrNotAFile) {
  for (const bool as_folder : {false, true}) {
    ResourceFolder resources;
    if (as_folder) {
      std::filesystem::create_directory(resources.path() / "offline.html");
    }
    FakeApplication application;
    application.fake().resource_folder = resources.path();
    const auto result = setup_in(application);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "offline.html missing from bundle resources: \"" +
                                  (resources.path() / "offline.html").string() + "\"");
  }
}

// No such file is created, yet the error is not the missing-page one: the path is tested for use
// as a file URL, which must be absolute, before the file is looked for.
TEST(SetupOfflineFallback, FailsWhenThePathCannotBeAFileUrl) {
  FakeApplication application;
  application.fake().resource_folder = std::filesystem::path("relative/resources");
  const auto result = setup_in(application);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "offline.html is not at a usable path: \"relative/resources/offline.html\"");
}

TEST(SetupOfflineFallback, PassesOnTheResourceFolderError) {
  FakeApplication application;
  application.fake().resource_folder = std::unexpected(std::string("no bundle here"));
  const auto result = setup_in(application);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no bundle here");
}

TEST(SetupOfflineFallback, ChecksTheOfflinePageBeforeTheWindow) {
  ResourceFolder resources;
  FakeApplication application;
  application.without_main_window();
  application.fake().resource_folder = resources.path();
  const auto result = setup_in(application);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("offline.html missing from bundle resources: "));
}

TEST(SetupOfflineFallback, HandsTheWatcherItsItemsAndNoMore) {
  ResourceFolder resources;
  // The temporary stream closes at the end of this statement, so the page is on disk before setup
  // looks for it.
  std::ofstream(resources.path() / "offline.html") << "<!DOCTYPE html>";
  FakeApplication application;
  application.fake().resource_folder = resources.path();
  std::vector<OfflineWatcherResources> launched;
  const auto result = setup_in(application, false, &launched);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(launched.size(), 1u);
  const auto& watcher = launched.front();
  const std::string origin = config::build_values::service_origin;
  EXPECT_EQ(watcher.probe_url, origin + "/api/health");
  EXPECT_EQ(watcher.service_root.href(), origin + "/");
  EXPECT_EQ(watcher.offline_page.href(), "file://" + (resources.path() / "offline.html").string());
  EXPECT_EQ(watcher.main_window.label(), "main");
  EXPECT_EQ(watcher.probe_client.settings().timeout, std::chrono::milliseconds(4'000));
  EXPECT_EQ(watcher.probe_client.settings().max_redirects, 10);
  ASSERT_NE(watcher.trusted_page_loaded, nullptr);
  EXPECT_FALSE(watcher.trusted_page_loaded->load());
  EXPECT_TRUE(application.fake().request_log().empty());
}

TEST(SetupOfflineFallback, AFailedSetupStartsNoWatcher) {
  FakeApplication application;
  application.without_main_window();
  std::vector<OfflineWatcherResources> launched;
  EXPECT_FALSE(setup_in(application, false, &launched).has_value());
  EXPECT_TRUE(launched.empty());
}

TEST(OfflineFallbackDeathTest, AWatcherThreadThatCannotStartStopsTheProcess) {
  // The threadsafe style runs the test binary again for the child process instead of only forking,
  // so the child does not start from a half-copied set of threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ResourceFolder resources;
  std::ofstream(resources.path() / "offline.html") << "<!DOCTYPE html>";
  const auto set_up_without_room = [&] {
    FakeApplication application;
    application.fake().resource_folder = resources.path();
    auto flag = std::make_shared<const std::atomic<bool>>(false);
    (void)application.run([&](FakeBackend& fake) {
      // The limit is applied inside the running application, just before setup, so that the
      // watcher's thread is the one that fails to start. It affects the child process alone,
      // because `EXPECT_EXIT` runs the lambda there.
      framework::testing::leave_no_room_for_a_thread_stack();
      (void)setup_offline_fallback(fake.application(), flag);
    });
  };
  // The anchors demand that this line be all the child writes to stderr. Number and text are built
  // from EAGAIN, the error a thread start gives when resources run out.
  EXPECT_EXIT(set_up_without_room(), ::testing::ExitedWithCode(101),
              "^failed to spawn thread: error " + std::to_string(EAGAIN) + " \\(" +
                  std::strerror(EAGAIN) + "\\)\n$");
}

struct ProbeCase {
  std::string path;
  bool up;
};

class HealthProbe : public ::testing::TestWithParam<ProbeCase> {};

// The probe decides from the head alone: a body that never finishes does not make it late.
TEST_P(HealthProbe, FindsTheServiceUpOnlyForA2xxHead) {
  framework::testing::LocalHttpServer server;
  const auto client = framework::build_http_client({std::chrono::milliseconds(300), 10});
  ASSERT_TRUE(client.has_value());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_finds_service_up(*client, server.url(GetParam().path)), GetParam().up);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// 199 and 300 lie just outside the accepted range of 200 to 299, and 204 shows that an answer
// without a body is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthProbe,
    ::testing::Values(ProbeCase{"/status/200", true}, ProbeCase{"/status/204", true},
                      ProbeCase{"/stalled", true}, ProbeCase{"/hops/3", true},
                      ProbeCase{"/status/503", false}, ProbeCase{"/status/199", false},
                      ProbeCase{"/status/300", false}, ProbeCase{"/moved/status/404", false},
                      ProbeCase{"/slow", false}, ProbeCase{"/slow-head", false}));

TEST(HealthProbeTransport, AnUnreachableServiceIsDown) {
  const auto client = framework::build_http_client({std::chrono::milliseconds(300), 10});
  ASSERT_TRUE(client.has_value());
  // Port 1 on the loopback address normally has no listener, so the connection is refused; a
  // transport error must come back as false, like a bad status.
  EXPECT_FALSE(probe_finds_service_up(*client, "http://127.0.0.1:1/api/health"));
}

TEST(OfflinePageResource, IsAStandAlonePageInTheOfflineColour) {
  std::ifstream file(std::filesystem::path(SCRIVAN_SOURCE_RESOURCES) / "offline.html");
  ASSERT_TRUE(file.is_open());
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("<title>Scrivan \u2014 Offline</title>"), std::string::npos);
  EXPECT_NE(page.find("rgb(10, 22, 40)"), std::string::npos);
  // The page is shown while the service cannot be reached, so it must load nothing from the
  // network. The search is for plain text: an address in a comment or an SVG namespace fails the
  // test too.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
}

}  // namespace
}  // namespace scrivan::shell

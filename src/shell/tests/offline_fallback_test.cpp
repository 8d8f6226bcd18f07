#include "shell/offline_fallback.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_application.hpp"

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
                      QuotedCase{"/tmp/caf\xC3\xA9", "\"/tmp/caf\xC3\xA9\""}));

framework::Result<void> setup_in(FakeApplication& application, bool page_already_loaded = true) {
  std::optional<framework::Result<void>> result;
  auto flag = std::make_shared<const std::atomic<bool>>(page_already_loaded);
  EXPECT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    result = setup_offline_fallback(fake.application(), flag);
                  })
                  .has_value());
  return result.value_or(std::unexpected(std::string("setup did not run")));
}

TEST(SetupOfflineFallback, FailsWithoutTheMainWindow) {
  FakeApplication application;
  application.without_main_window();
  const auto result = setup_in(application, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "main window not found");
}

TEST(SetupOfflineFallback, StartsTheWatcherAndReturnsAtOnce) {
  FakeApplication application;
  // The page counts as loaded, so the watcher ends after its first pause without a request.
  const auto result = setup_in(application, true);
  EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(application.fake().request_log().empty());
}

// A private folder standing in for the bundle's resources.
class ResourceFolder {
 public:
  ResourceFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("shell-resources-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~ResourceFolder() {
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

TEST(SetupOfflineFallback, AcceptsAnOfflinePageInTheResourceFolder) {
  ResourceFolder resources;
  std::ofstream(resources.path() / "offline.html") << "<!DOCTYPE html>";
  FakeApplication application;
  application.fake().resource_folder = resources.path();
  const auto result = setup_in(application);
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST(OfflinePageResource, IsAStandAlonePageInTheOfflineColour) {
  std::ifstream file(std::filesystem::path(SCRIVAN_SOURCE_RESOURCES) / "offline.html");
  ASSERT_TRUE(file.is_open());
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("<title>Scrivan \u2014 Offline</title>"), std::string::npos);
  EXPECT_NE(page.find("rgb(10, 22, 40)"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
}

}  // namespace
}  // namespace scrivan::shell

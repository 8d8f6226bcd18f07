#include "shell/offline_fallback.hpp"

#include <gtest/gtest.h>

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

framework::Result<void> setup_in(FakeApplication& application, bool page_already_loaded) {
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

}  // namespace
}  // namespace scrivan::shell

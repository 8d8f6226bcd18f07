/*
 * Checks how updater_settings builds the updater's settings from the app context: endpoints and
 * key come from the `updater` plugin entry, version and download folder from the rest of the
 * context, and unusable entries give an exact error text.
 */
#include "facilities/updater_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "configuration/build_values.hpp"

namespace scrivan::framework::detail {
namespace {

TEST(UpdaterSettingsTest, ComeFromTheContextsUpdaterEntryAndPackageIdentity) {
  ::setenv("XDG_CACHE_HOME", "/tmp/scrivan-updater-settings-cache", 1);
  // The cache variable is set first because the download folder is derived from it, as cache
  // folder, identifier, then updates.
  const auto context = config::build_app_context(config::EmbeddedPageAssets{});
  auto settings = updater_settings(context);
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_EQ(settings->endpoints,
            std::vector<std::string>{std::string("https://") + config::build_values::storage_host +
                                     "/storage/v1/object/public/desktop-releases/latest.json"});
  EXPECT_EQ(settings->current_version, context.package_identity.version);
  EXPECT_EQ(settings->target.platform_key(), "linux-" + build_architecture());
  // Comparing the key ids is enough to tell that the configured key was decoded.
  EXPECT_EQ(settings->key.key_id,
            decode_public_key(config::build_values::update_pubkey).value().key_id);
  EXPECT_EQ(settings->download_folder,
            std::filesystem::path("/tmp/scrivan-updater-settings-cache") /
                context.configuration.identifier / "updates");
}

TEST(UpdaterSettingsTest, UnusableSettingsAreErrors) {
  auto context = config::build_app_context(config::EmbeddedPageAssets{});
  // The first entry also has an unusable pubkey, yet the endpoints error is expected, so endpoints
  // are checked first.
  const std::pair<const char*, Json> cases[] = {
      {"the updater has no endpoints", Json{{"endpoints", Json::array()}, {"pubkey", "x"}}},
      {"the updater has no pubkey", Json{{"endpoints", {"https://h/m.json"}}}},
      {"the update key is not a minisign public key: not Base64",
       Json{{"endpoints", {"https://h/m.json"}}, {"pubkey", "%%"}}},
  };
  for (const auto& [error, entry] : cases) {
    // Replaces the whole entry, so nothing from the previous case remains.
    context.configuration.plugin_settings["updater"] = entry;
    auto settings = updater_settings(context);
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error(), error);
  }
}

}  // namespace
}  // namespace scrivan::framework::detail

/*
 * Builds the updater's settings from the plugin configuration, the package identity and the
 * environment. The checks run in a fixed order, endpoints, key, then cache folder, and the first
 * failure is returned as text, so a result that holds settings has at least one endpoint, a
 * decoded key and an absolute download folder.
 */
#include "facilities/updater_settings.hpp"

#include <cstdlib>

namespace scrivan::framework::detail {
namespace {

Result<std::filesystem::path> cache_folder() {
  // The order is the preference. An unset, empty or relative value is passed over, so
  // XDG_CACHE_HOME=cache with HOME=/home/u gives /home/u/.cache.
  for (const auto& [variable, relative] : {std::pair{"XDG_CACHE_HOME", ""}, {"HOME", ".cache"}}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && std::filesystem::path(value).is_absolute())
      return std::filesystem::path(value) / relative;
  }
  return std::unexpected(std::string("could not resolve the cache folder: HOME is not set"));
}

}  // namespace

Result<UpdaterSettings> updater_settings(const config::AppContext& context) {
  const auto& plugins = context.configuration.plugin_settings;
  const auto entry = plugins.find("updater");
  if (entry == plugins.end() || !entry->second.is_object())
    return std::unexpected(std::string("the updater has no settings"));
  const auto& json = entry->second;
  UpdaterSettings settings;
  // Entries that are not texts are skipped without an error: ["a", 3] yields the one endpoint "a".
  if (const auto endpoints = json.find("endpoints");
      endpoints != json.end() && endpoints->is_array())
    for (const auto& endpoint : *endpoints)
      if (endpoint.is_string())
        settings.endpoints.push_back(endpoint.get<std::string>());
  // A missing list, a value that is not a list and a list without texts all end here.
  if (settings.endpoints.empty())
    return std::unexpected(std::string("the updater has no endpoints"));
  const auto pubkey = json.find("pubkey");
  if (pubkey == json.end() || !pubkey->is_string())
    return std::unexpected(std::string("the updater has no pubkey"));
  auto key = decode_public_key(pubkey->get<std::string>());
  if (!key)
    return std::unexpected(key.error());
  settings.key = *key;
  settings.current_version = context.package_identity.version;
  settings.target.arch = build_architecture();
  auto cache = cache_folder();
  if (!cache)
    return std::unexpected(cache.error());
  // Only the path is put together here; the folder is not created.
  settings.download_folder = *cache / context.configuration.identifier / "updates";
  return settings;
}

}  // namespace scrivan::framework::detail

/*
 * Puts together the application's configuration and package identity from compiled-in texts and
 * build values. Each settings section comes from its own helper, and build_app_configuration joins
 * them, while build_package_identity reads the same name and version constants, so the two results
 * agree. Fixed texts that do not parse end in std::runtime_error. resolve_window_url works on the
 * finished settings and returns its error to the caller instead of throwing.
 */
#include <stdexcept>
#include <string>
#include <utility>

#include "app_configuration_builder.hpp"
#include "configuration/build_values.hpp"
#include "content_security_policy.hpp"

namespace scrivan::config {
namespace {

constexpr std::string_view kMainWindowLabel = "main";
constexpr std::string_view kIndexPage = "index.html";
constexpr std::string_view kDevelopmentUrl = "http://localhost:3000/";
constexpr std::string_view kReleaseManifestPath =
    "/storage/v1/object/public/desktop-releases/latest.json";
constexpr std::string_view kLetterDatabase = "sqlite:letters.db";

// The texts passed in are constants or build values, so a failure is thrown with the text and the
// parser's reason rather than handed on as a result.
url::ParsedUrl parse_fixed_url(std::string_view text) {
  auto parsed = url::parse_absolute_url(text);
  if (!parsed) {
    throw std::runtime_error("fixed URL \"" + std::string(text) +
                             "\" does not parse: " + parsed.error());
  }
  return std::move(*parsed);
}

// The service origin is compiled in; anything beyond scheme, host and port would move the root.
url::ParsedUrl parse_service_root() {
  url::ParsedUrl root = parse_fixed_url(build_values::service_origin);
  // A path, query or fragment in the build value makes the full address longer than origin plus
  // "/", so it is refused here.
  if (root.href() != root.origin() + "/") {
    throw std::runtime_error(std::string("service origin \"") + build_values::service_origin +
                             "\" is not a bare origin");
  }
  return root;
}

WindowSettings main_window_settings() {
  WindowSettings window;
  // The grant table uses a "main" window glob, matched case-sensitively against the whole label. A
  // label changed only here would no longer match it.
  window.label = kMainWindowLabel;
  // The same constant that resolve_window_url compares against, so this window opens at the
  // front-end root.
  window.url = kIndexPage;
  window.title = kProductName;
  window.width = 1280.0;
  window.height = 800.0;
  window.min_width = 1024.0;
  window.min_height = 600.0;
  return window;
}

SecuritySettings security_settings() {
  SecuritySettings security;
  security.content_security_policy = build_content_security_policy();
  return security;
}

BundleSettings bundle_settings() {
  return BundleSettings{.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}};
}

PluginSettings plugin_settings() {
  PluginSettings settings;
  // The path constant begins with "/", so the storage host must be a bare host name without a
  // trailing slash.
  const std::string manifest_url =
      std::string("https://") + build_values::storage_host + std::string(kReleaseManifestPath);
  settings.emplace("updater", nlohmann::json{{"endpoints", nlohmann::json::array({manifest_url})},
                                             {"pubkey", build_values::update_pubkey}});
  // json::array keeps the single entry a JSON list: {"preload": ["sqlite:letters.db"]}.
  settings.emplace("sql", nlohmann::json{{"preload", nlohmann::json::array({kLetterDatabase})}});
  return settings;
}

}  // namespace

AppConfiguration build_app_configuration() {
  AppConfiguration configuration{
      .display_name = std::string(kProductName),
      .executable_name = std::nullopt,
      .version_text = std::string(kVersionText),
      .identifier = build_values::identifier,
      .app_section = {},
      .build_settings = {.development_url = parse_fixed_url(kDevelopmentUrl),
                         .frontend_location = parse_service_root()},
      .bundle_settings = {},
      .plugin_settings = {}};
  configuration.app_section.windows.push_back(main_window_settings());
  configuration.app_section.security_settings = security_settings();
  configuration.bundle_settings = bundle_settings();
  configuration.plugin_settings = plugin_settings();
  return configuration;
}

PackageIdentity build_package_identity() {
  // "1.0.0-rc.6" becomes 1, 0, 0 with the pre-release identifiers "rc" and "6".
  auto version = parse_semantic_version(kVersionText);
  if (!version) {
    throw std::runtime_error(version.error());
  }
  return PackageIdentity{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .authors = std::string(kProductName) + " <" + build_values::contact_email + ">",
      .description = "Scrivan Desktop — Local letter archive for clinicians",
      .package_name = "app",
  };
}

std::expected<url::ParsedUrl, std::string> resolve_window_url(const WindowSettings& window,
                                                              const BuildSettings& build) {
  // Only the exact text "index.html" maps to the root itself; "index.html?x" goes to the parser
  // with the front-end location as its base. The development URL plays no part here.
  if (window.url == kIndexPage) {
    return build.frontend_location;
  }
  return url::parse_url(window.url, &build.frontend_location);
}

}  // namespace scrivan::config

// The compiled-in application configuration: product texts, the main window, the
// content-security policy, the facility settings and the packaging data.
#pragma once

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "configuration/semantic_version.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::config {

// How pages talk to the application: directly, or through an isolating frame (not used).
enum class PagePattern { Direct, Isolated };

// A window created at start. Members left at their initial values are the framework's defaults.
struct WindowSettings {
  std::string label;
  // A page relative to the application's page location, or an absolute URL.
  std::string url;
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool created_at_start = true;
  bool visible = true;
  bool resizable = true;
  bool decorated = true;
  bool centred = false;
  // Files dropped on the window arrive as window events.
  bool drag_drop_enabled = true;
};

// Serving pages through the application's own file scheme.
struct FileSchemeSettings {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> development_content_security_policy;
  bool freeze_prototype = false;
  // When on, the framework leaves the policy of the content it serves as written.
  bool keep_served_policy_unchanged = false;
  FileSchemeSettings file_scheme;
  PagePattern page_pattern = PagePattern::Direct;
  std::map<std::string, std::string> extra_headers;
};

// The permission set is compiled into the command authority, so no access profiles appear
// here, and the tray is made by the shell at setup, so there are no tray settings.
struct AppSection {
  std::vector<WindowSettings> windows;
  SecuritySettings security_settings;
  bool private_window_interfaces = false;
  bool global_page_object = false;
  bool identifier_as_toolkit_app_id = false;
};

struct BuildSettings {
  url::ParsedUrl development_url;  // not used at run time
  // Where the application's pages come from: the service root.
  url::ParsedUrl frontend_location;
};

struct BundleSettings {
  std::vector<std::string> icons;
};

// Facility key to that facility's settings.
using PluginSettings = std::map<std::string, nlohmann::json>;

struct AppConfiguration {
  std::optional<std::string> display_name;
  std::optional<std::string> executable_name;
  std::optional<std::string> version_text;
  std::string identifier;
  AppSection app_section;
  BuildSettings build_settings;
  BundleSettings bundle_settings;
  PluginSettings plugin_settings;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The address a window opens. "index.html" stands for the front-end location itself and is not
// joined to it; any other page is resolved against that location.
std::expected<url::ParsedUrl, std::string> resolve_window_url(const WindowSettings& window,
                                                              const BuildSettings& build);

}  // namespace scrivan::config

// The application context: everything the framework needs to run the application, built once
// at start-up from compiled-in constants.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "configuration/app_configuration.hpp"
#include "configuration/command_authority.hpp"
#include "configuration/window_icon.hpp"

namespace scrivan::config {

// Pages the application would serve itself; empty in this program.
struct EmbeddedPageAssets {
  std::map<std::string, std::vector<std::uint8_t>> assets_by_path;
  // Script and style hashes the framework adds to the policy of every served page.
  std::vector<std::string> global_hashes;
  std::map<std::string, std::vector<std::string>> hashes_by_page;
};

struct AppContext {
  AppConfiguration configuration;
  EmbeddedPageAssets page_assets;
  std::optional<Image> window_icon;
  std::optional<std::vector<std::uint8_t>> icon_file;
  std::optional<Image> tray_image;
  PackageIdentity package_identity;
  PagePattern page_pattern = PagePattern::Direct;
  CommandAuthority command_authority;
  std::optional<std::vector<std::string>> facility_scripts;
};

// Builds the context from constants; reads no file, environment variable or network resource.
// A fixed text that does not parse (a URL, the version, a permission pattern) can only be a
// build mistake: it throws std::runtime_error, which the caller turns into exit status 101.
AppContext build_app_context(EmbeddedPageAssets page_assets);

// The default window icon; the shell also uses it as the tray icon.
std::optional<Image> context_window_icon(const AppContext& context);

}  // namespace scrivan::config

/*
 * Gathers the configuration, package identity, command authority, window icon and the caller's
 * page assets into one context. The parts are built first and then moved in, so an exception from
 * a builder leaves no partial context.
 */
#include "configuration/app_context.hpp"

#include <utility>

#include "app_configuration_builder.hpp"

namespace scrivan::config {

AppContext build_app_context(EmbeddedPageAssets page_assets) {
  AppConfiguration configuration = build_app_configuration();
  PackageIdentity package_identity = build_package_identity();
  // The permission data comes last; it is by far the largest part.
  CommandAuthority command_authority = build_command_authority();
  return AppContext{
      .configuration = std::move(configuration),
      .page_assets = std::move(page_assets),
      .window_icon = default_window_icon(),
      .icon_file = std::nullopt,
      .tray_image = std::nullopt,
      .package_identity = std::move(package_identity),
      .page_pattern = PagePattern::Direct,
      .command_authority = std::move(command_authority),
      .facility_scripts = std::nullopt,
  };
}

// The copied image still borrows its pixels, which are constant data and outlive the context.
std::optional<Image> context_window_icon(const AppContext& context) {
  return context.window_icon;
}

}  // namespace scrivan::config

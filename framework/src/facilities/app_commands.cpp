// The page commands of the application service ("app") and the list of built-in facilities.
#include <cstdlib>

#include "app_core.hpp"
#include "builtin_facilities.hpp"
#include "configuration/semantic_version.hpp"
#include "framework/channel.hpp"
#include "framework/command_table.hpp"
#include "page_images.hpp"
#include "page_menus.hpp"

#ifndef SCRIVAN_BUNDLE_TYPE
#define SCRIVAN_BUNDLE_TYPE ""
#endif

namespace scrivan::framework::detail {
namespace {

// Used when the configuration gives no display name.
constexpr std::string_view default_product_name = "Scrivan";

// None of these commands waits for anything: they read settings or check arguments, so each can
// run at once.
constexpr auto at_once = CommandRuns::AtOnce;

// Returns a reference, not a copy, so use it only while the application lives.
const config::AppContext& context_of(const CommandCall& call) {
  return call.application().core().context();
}

Result<Json> version(const CommandCall& call) {
  return format_semantic_version(context_of(call).package_identity.version);
}

Result<Json> name(const CommandCall& call) {
  return context_of(call).configuration.display_name.value_or(std::string(default_product_name));
}

Result<Json> identifier(const CommandCall& call) {
  return context_of(call).configuration.identifier;
}

Result<Json> version_of_framework(const CommandCall&) {
  return std::string(framework_version);
}

Result<Json> installed_as(const CommandCall&) {
  // An unknown type reaches the page as null, not as an empty string.
  const auto type = bundle_type();
  return type ? Json(*type) : Json(nullptr);
}

// The back-button listener belongs to phones: registering one is accepted and it never fires.
Result<void> register_listener(const CommandCall& call) {
  // The arguments are still checked, so a malformed call fails here even though nothing is stored.
  if (auto event = command_argument<std::string>(call, "event"); !event)
    return std::unexpected(event.error());
  if (auto handler = command_channel(call, "handler"); !handler)
    return std::unexpected(handler.error());
  return {};
}

Result<void> remove_listener(const CommandCall& call) {
  // Nothing was stored by register_listener, so there is nothing to look up: a well-formed call
  // succeeds whatever its channelId.
  if (auto event = command_argument<std::string>(call, "event"); !event)
    return std::unexpected(event.error());
  if (auto channel = command_argument<std::uint32_t>(call, "channelId"); !channel)
    return std::unexpected(channel.error());
  return {};
}

constexpr PageCommand app_commands[] = {
    command_entry<version>("version", at_once),
    command_entry<name>("name", at_once),
    command_entry<identifier>("identifier", at_once),
    command_entry<version_of_framework>("framework_version", at_once),
    // Older page code asks for the framework's version under this name.
    command_entry<version_of_framework>("scrivan_version", at_once),
    command_entry<installed_as>("bundle_type", at_once),
    command_entry<register_listener>("register_listener", at_once),
    command_entry<remove_listener>("remove_listener", at_once),
};

}  // namespace

// The answer is formed on each call, and the environment goes before the type set at build time:
// with APPIMAGE set to a path the result is "appimage" whatever the macro holds. An empty APPIMAGE
// counts as unset.
std::optional<std::string> bundle_type() {
  // An AppImage announces itself to the program it runs.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0')
    return "appimage";
  const std::string_view built = SCRIVAN_BUNDLE_TYPE;
  if (built.empty())
    return std::nullopt;
  return std::string(built);
}

std::span<const PageCommand> AppFacility::page_commands() const {
  // The table is a constant array with static lifetime, so the returned span stays valid.
  return app_commands;
}

BuiltinFacilities builtin_facilities() {
  // One service object goes to the menu facility, the tray facility and the returned struct, so
  // all three work on the same menus.
  auto menus = std::make_shared<PageMenuService>();
  return {{std::make_shared<AppFacility>(), std::make_shared<WindowFacility>(),
           std::make_shared<WebviewFacility>(), std::make_shared<ImageFacility>(),
           std::make_shared<MenuFacility>(menus), std::make_shared<TrayFacility>(menus)},
          menus};
}

}  // namespace scrivan::framework::detail

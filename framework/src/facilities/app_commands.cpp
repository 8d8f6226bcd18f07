// The page commands of the application service ("app") and the list of built-in facilities.
#include <array>
#include <cstdlib>

#include "app_core.hpp"
#include "builtin_facilities.hpp"
#include "configuration/semantic_version.hpp"
#include "facility_support.hpp"

#ifndef SCRIVAN_BUNDLE_TYPE
#define SCRIVAN_BUNDLE_TYPE ""
#endif

namespace scrivan::framework::detail {
namespace {

constexpr std::string_view default_product_name = "Scrivan";

using Body = Result<Json> (*)(CommandCall&);
struct AppCommand {
  std::string_view name;
  Body body;
};

const config::AppContext& context_of(const CommandCall& call) {
  return call.application().core().context();
}

// The back-button listener belongs to phones: registering one is accepted and it never fires.
Result<Json> register_listener(CommandCall& call) {
  if (auto event = command_argument<std::string>(call, "event"); !event)
    return std::unexpected(event.error());
  if (auto handler = command_argument<Json>(call, "handler"); !handler)
    return std::unexpected(handler.error());
  return Json(nullptr);
}

Result<Json> remove_listener(CommandCall& call) {
  if (auto event = command_argument<std::string>(call, "event"); !event)
    return std::unexpected(event.error());
  if (auto channel = command_argument<std::uint32_t>(call, "channelId"); !channel)
    return std::unexpected(channel.error());
  return Json(nullptr);
}

const std::array app_commands{
    AppCommand{"version",
               [](CommandCall& call) -> Result<Json> {
                 return format_semantic_version(context_of(call).package_identity.version);
               }},
    AppCommand{"name",
               [](CommandCall& call) -> Result<Json> {
                 return context_of(call).configuration.display_name.value_or(
                     std::string(default_product_name));
               }},
    AppCommand{"identifier",
               [](CommandCall& call) -> Result<Json> {
                 return context_of(call).configuration.identifier;
               }},
    AppCommand{"framework_version",
               [](CommandCall&) -> Result<Json> { return std::string(framework_version); }},
    // Older page code asks for the framework's version under this name.
    AppCommand{"scrivan_version",
               [](CommandCall&) -> Result<Json> { return std::string(framework_version); }},
    AppCommand{"bundle_type",
               [](CommandCall&) -> Result<Json> {
                 const auto type = bundle_type();
                 return type ? Json(*type) : Json(nullptr);
               }},
    AppCommand{"register_listener", register_listener},
    AppCommand{"remove_listener", remove_listener},
};

}  // namespace

std::optional<std::string> bundle_type() {
  // An AppImage announces itself to the program it runs.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0')
    return "appimage";
  const std::string_view built = SCRIVAN_BUNDLE_TYPE;
  if (built.empty())
    return std::nullopt;
  return std::string(built);
}

bool AppFacility::run_command(std::string_view command, CommandCall& call) {
  for (const auto& entry : app_commands) {
    if (entry.name == command) {
      answer_command(std::move(call), entry.body(call));
      return true;
    }
  }
  return false;
}

std::vector<std::shared_ptr<Facility>> builtin_facilities() {
  return {std::make_shared<AppFacility>(), std::make_shared<WindowFacility>(),
          std::make_shared<WebviewFacility>()};
}

}  // namespace scrivan::framework::detail

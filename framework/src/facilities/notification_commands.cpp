// The notification facility's page commands and the page's window.Notification replacement.
#include <atomic>

#include "app_core.hpp"
#include "framework/channel.hpp"
#include "framework/command_table.hpp"
#include "framework/facilities/notification.hpp"

namespace scrivan::framework {
namespace {

constexpr auto at_once = CommandRuns::AtOnce;
constexpr std::string_view default_product_name = "Scrivan";

NotificationPlatform& platform_of(const CommandCall& call) {
  return call.application().core().backend().notification_platform();
}

// An absent key and a null both give an empty optional, so callers need one default for both. A
// value that cannot be read as text is an error that names the field, such as "title: ..."; key
// only tells the message which argument held the object.
Result<std::optional<std::string>> text_field(const CommandCall& call, const JsonObject& options,
                                              std::string_view key, std::string_view field) {
  const auto found = options.find(std::string(field));
  if (found == options.end() || found->second.is_null())
    return std::optional<std::string>();
  auto text = read_json_as<std::string>(found->second);
  if (!text)
    return std::unexpected(
        invalid_argument_text(call, key, std::string(field) + ": " + text.error()));
  return std::optional<std::string>(std::move(*text));
}

// Title (the product name when absent), body, icon and sound of one notification object; the
// other keys are for phones.
Result<NotificationSpec> read_notification(const CommandCall& call, const Json& value,
                                           std::string_view key) {
  auto options = read_json_as<JsonObject>(value);
  if (!options)
    return std::unexpected(invalid_argument_text(call, key, options.error()));
  NotificationSpec spec;
  auto read_title = text_field(call, *options, key, "title");
  auto read_body = text_field(call, *options, key, "body");
  auto read_icon = text_field(call, *options, key, "icon");
  auto read_sound = text_field(call, *options, key, "sound");
  // All four fields are read before any is judged, and the first failure in this order is
  // reported. Past this loop the results can be dereferenced.
  for (const auto* read : {&read_title, &read_body, &read_icon, &read_sound}) {
    if (!*read)
      return std::unexpected(read->error());
  }
  const auto& configured = call.application().core().context().configuration.display_name;
  // Only an absent or null title falls back, first to the configured display name and then to the
  // built-in one; an empty string stays an empty title.
  spec.title = read_title->value_or(configured.value_or(std::string(default_product_name)));
  spec.body = read_body->value_or(std::string());
  spec.icon = *read_icon;
  spec.sound = *read_sound;
  return spec;
}

Result<NotificationSpec> read_options(const CommandCall& call) {
  auto options = command_argument<Json>(call, "options");
  if (!options)
    return std::unexpected(options.error());
  return read_notification(call, *options, "options");
}

Result<void> notify(const CommandCall& call, NotificationSpec spec) {
  return platform_of(call).show(spec);
}

// Atomic, so two concurrent calls cannot draw the same number.
std::atomic<std::int64_t> next_notification_id{1};

// The phone-side primitive behind notify; answers the notification's id.
Result<Json> show(const CommandCall& call) {
  const auto& arguments = call.arguments();
  // The fields may come wrapped in "options" or stand at the top level of the arguments; the name
  // passed on makes error messages point at the form used.
  const bool nested = arguments.is_object() && arguments.contains("options");
  const Json& object = nested ? arguments["options"] : arguments;
  auto spec = read_notification(call, object, nested ? "options" : "notification");
  if (!spec)
    return std::unexpected(spec.error());
  if (auto shown = platform_of(call).show(*spec); !shown)
    return std::unexpected(shown.error());
  // An integer id from the page is echoed, so {"id": 7} answers 7 and leaves the counter alone. A
  // missing id or one of another type, such as "7", draws the next number, starting at 1.
  if (object.is_object() && object.contains("id") && object["id"].is_number_integer())
    return object["id"];
  return Json(next_notification_id++);
}

Result<void> batch(const CommandCall& call) {
  auto list = command_argument<JsonArray>(call, "notifications");
  if (!list)
    return std::unexpected(list.error());
  // Entries are read and shown one at a time, so a bad third entry ends the batch with an error
  // after the first two have been shown. An empty list succeeds.
  for (const auto& item : *list) {
    auto spec = read_notification(call, item, "notifications");
    if (!spec)
      return std::unexpected(spec.error());
    if (auto shown = platform_of(call).show(*spec); !shown)
      return shown;
  }
  return {};
}

// The permission is simply whether the platform reports its service as available; no user choice
// is stored here, and "default" is never answered.
const char* permission_state_of(const CommandCall& call) {
  return platform_of(call).service_available() ? "granted" : "denied";
}

Result<Json> is_permission_granted(const CommandCall& call) {
  return platform_of(call).service_available();
}

// Answers a bare string, which is what requestPermission in the page script expects;
// request_permission shares this function and so prompts nobody.
Result<Json> permission_state(const CommandCall& call) {
  return permission_state_of(call);
}

Result<Json> check_permissions(const CommandCall& call) {
  return Json{{"permissionState", permission_state_of(call)}};
}

// A desktop keeps no scheduled notifications, channels or action types of the application's.
Result<Json> nothing_listed(const CommandCall&) {
  return Json::array();
}

// Serves cancel and remove_active: the list may be left out, but one that cannot be read is still
// refused. Nothing else happens, as there is nothing kept to remove.
Result<void> read_optional_list(const CommandCall& call) {
  auto list = optional_command_argument<JsonArray>(call, "notifications");
  if (!list)
    return std::unexpected(list.error());
  return {};
}

// This reader and the two below only check arguments; success means the call was well formed, not
// that something was registered.
Result<void> read_types(const CommandCall& call) {
  auto types = command_argument<JsonArray>(call, "types");
  if (!types)
    return std::unexpected(types.error());
  return {};
}

Result<void> read_channel_fields(const CommandCall& call) {
  if (auto id = command_argument<std::string>(call, "id"); !id)
    return std::unexpected(id.error());
  if (auto name = command_argument<std::string>(call, "name"); !name)
    return std::unexpected(name.error());
  return {};
}

Result<void> read_channel_id(const CommandCall& call) {
  if (auto id = command_argument<std::string>(call, "id"); !id)
    return std::unexpected(id.error());
  return {};
}

// Listeners for taps and actions: a desktop notification of this service reports neither.
Result<void> read_listener(const CommandCall& call) {
  // Both arguments are read in order and then dropped, so a registration succeeds but the handler
  // is never called from here.
  if (auto event = command_argument<std::string>(call, "event"); !event)
    return std::unexpected(event.error());
  if (auto handler = command_channel(call, "handler"); !handler)
    return std::unexpected(handler.error());
  return {};
}

// Maps command names to functions. A pair runs its reader first and passes the result to the
// second function, while a single function does both. The page script puts these names after
// "plugin:notification|", so renaming one it uses breaks that call.
constexpr PageCommand notification_commands[] = {
    command_entry<read_options, notify>("notify", at_once),
    command_entry<show>("show", at_once),
    command_entry<batch>("batch", at_once),
    command_entry<is_permission_granted>("is_permission_granted", at_once),
    command_entry<permission_state>("request_permission", at_once),
    command_entry<permission_state>("permission_state", at_once),
    command_entry<check_permissions>("check_permissions", at_once),
    command_entry<read_optional_list>("cancel", at_once),
    command_entry<nothing_listed>("get_pending", at_once),
    command_entry<nothing_listed>("get_active", at_once),
    command_entry<read_optional_list>("remove_active", at_once),
    command_entry<read_types>("register_action_types", at_once),
    command_entry<read_channel_fields>("create_channel", at_once),
    command_entry<read_channel_id>("delete_channel", at_once),
    command_entry<nothing_listed>("list_channels", at_once),
    command_entry<read_listener>("register_listener", at_once),
};

}  // namespace

std::span<const PageCommand> NotificationFacility::page_commands() const {
  return notification_commands;
}

}  // namespace scrivan::framework

namespace scrivan::framework {

// Pages send and ask through window.Notification; this one speaks to the facility. Its
// permission is the page's view of is_permission_granted, read-only to the page.
std::string NotificationFacility::page_script() const {
  // The permission starts as "default" and changes only when a command answers, so a page that
  // reads it at once may see "default" even where the service is available. The constructor puts
  // its string title last in Object.assign, so it wins over a title inside the options. The other
  // given keys travel along unchanged; a null body or icon is treated as absent by text_field. The
  // show event means the notify command succeeded, and a failed one raises error instead. A failed
  // permission request resolves with the last known value rather than rejecting.
  return R"js((() => {
  "use strict";
  const invoke = (cmd, args) => {
    const bridge = window.__SCRIVAN_INTERNALS__;
    if (!bridge) return Promise.reject("the page bridge is missing");
    return bridge.invoke("plugin:notification|" + cmd, args);
  };
  const fromGranted = (granted) =>
    granted === true ? "granted" : granted === false ? "denied" : "default";
  const fromState = (state) => (state === "granted" || state === "denied") ? state : "default";
  let permission = "default";
  invoke("is_permission_granted", {}).then((granted) => { permission = fromGranted(granted); },
                                           () => {});
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const given = options && typeof options === "object" ? options : {};
      this.title = String(title);
      this.body = given.body ?? "";
      this.icon = given.icon ?? "";
      this.tag = given.tag ?? "";
      this.data = given.data ?? null;
      this.onclick = this.onclose = this.onerror = this.onshow = null;
      invoke("notify", {options: Object.assign({}, given, {title: this.title})}).then(
          () => { const shown = new Event("show"); this.dispatchEvent(shown);
                  if (this.onshow) this.onshow(shown); },
          () => { const failed = new Event("error"); this.dispatchEvent(failed);
                  if (this.onerror) this.onerror(failed); });
    }
    close() {}
    static get permission() { return permission; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      const asked = invoke("request_permission", {}).then(
          (state) => { permission = fromState(state); return permission; },
          () => permission);
      if (typeof callback === "function") asked.then(callback);
      return asked;
    }
  }
  Object.defineProperty(window, "Notification",
                        {value: Notification, writable: false, configurable: true});
})();)js";
}

}  // namespace scrivan::framework

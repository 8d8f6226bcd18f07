/*
 * Keeps the listeners that pages register, grouped by window label, and turns one emission into a
 * list of deliveries for the caller to carry out. A page command enters through run_command, which
 * reads and checks its arguments, changes or reads the listener map, and answers the call. The map
 * and the id counter share one mutex, held only for the lookup or change itself, so the deliver
 * callback runs with it released. An event name passes the same check on listen, unlisten and both
 * emit commands.
 */
#include "event_hub.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "page_bridge.hpp"

namespace scrivan::framework::detail {
namespace {

bool is_letter_or_digit(UChar32 c) {
  // The alphabetic property covers letters; the number categories add digits and signs such as
  // "½", which is a number but not alphabetic.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
    return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

Json payload_argument(const CommandCall& call) {
  const auto& arguments = call.arguments();
  // An emission without a payload, or with arguments that are not an object, carries JSON null.
  if (!arguments.is_object())
    return nullptr;
  const auto payload = arguments.find("payload");
  return payload == arguments.end() ? Json(nullptr) : *payload;
}

// A target is a window label, or an object naming one ({"kind": ..., "label": ...}).
std::optional<std::string> target_label(const Json& target) {
  if (target.is_string())
    return target.get<std::string>();
  if (target.is_object()) {
    const auto label = target.find("label");
    if (label != target.end() && label->is_string())
      return label->get<std::string>();
  }
  return std::nullopt;
}

Result<std::string> event_argument(const CommandCall& call) {
  auto event = command_argument<std::string>(call, "event");
  if (!event)
    return event;
  if (auto valid = check_event_name(*event); !valid)
    return std::unexpected(valid.error());
  return event;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty())
    return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    // U8_NEXT moves `at` past a whole code point, so "é" advances it by two, and gives a negative
    // value for ill-formed UTF-8, which makes the name invalid.
    U8_NEXT(bytes, at, length, c);
    if (c < 0)
      return false;
    if (!(is_letter_or_digit(c) || c == '-' || c == '/' || c == ':' || c == '_'))
      return false;
  }
  return true;
}

Result<void> check_event_name(std::string_view name) {
  if (is_valid_event_name(name))
    return {};
  return std::unexpected(
      std::string("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
}

std::vector<EventDelivery> EventHub::deliveries(
    std::string_view event, const Json& payload,
    std::optional<std::string_view> window_label) const {
  std::vector<EventDelivery> result;
  std::lock_guard lock(mutex_);
  for (const auto& [label, listeners] : listeners_by_window_) {
    // No label means a broadcast: every window's listeners are considered.
    if (window_label && *window_label != label)
      continue;
    for (const auto& listener : listeners) {
      if (listener.event == event)
        result.push_back(
            {label, listener.handler,
             Json{{"event", listener.event}, {"id", listener.id}, {"payload", payload}}});
    }
  }
  return result;
}

Result<Json> EventHub::listen(const CommandCall& call) {
  auto event = event_argument(call);
  if (!event)
    return std::unexpected(event.error());
  auto handler = command_argument<std::uint32_t>(call, "handler");
  if (!handler)
    return std::unexpected(handler.error());
  std::lock_guard lock(mutex_);
  // The id comes from one counter for all windows and is taken under the lock, so concurrent
  // listen calls do not share one.
  const std::uint32_t id = next_id_++;
  listeners_by_window_[call.window_label()].push_back({id, std::move(*event), *handler});
  return Json(id);
}

Result<Json> EventHub::unlisten(const CommandCall& call) {
  auto event = event_argument(call);
  if (!event)
    return std::unexpected(event.error());
  auto id = command_argument<std::uint32_t>(call, "eventId");
  if (!id)
    return std::unexpected(id.error());
  std::lock_guard lock(mutex_);
  if (auto found = listeners_by_window_.find(call.window_label());
      found != listeners_by_window_.end()) {
    // Both id and event must match, within the calling window only; an unknown id removes nothing
    // and still answers null.
    std::erase_if(found->second, [&](const Listener& listener) {
      return listener.id == *id && listener.event == *event;
    });
  }
  return Json(nullptr);
}

bool EventHub::run_command(std::string_view command, CommandCall& call,
                           const std::function<void(std::vector<EventDelivery>)>& deliver) {
  if (command == "listen") {
    answer_command(std::move(call), listen(call));
  } else if (command == "unlisten") {
    answer_command(std::move(call), unlisten(call));
  } else if (command == "emit" || command == "emit_to") {
    std::optional<std::string> label;
    if (command == "emit_to") {
      auto target = command_argument<Json>(call, "target");
      if (!target) {
        answer_command(std::move(call), std::unexpected(target.error()));
        return true;
      }
      // An unreadable target leaves the label set but empty, so the emission is still limited to
      // one label and does not turn into a broadcast.
      label = target_label(*target).value_or(std::string());
    }
    auto event = event_argument(call);
    if (!event) {
      answer_command(std::move(call), std::unexpected(event.error()));
      return true;
    }
    const Json payload = payload_argument(call);
    // The payload is checked before any delivery is built, so a refused one reaches no listener.
    if (auto bounded = check_page_event_payload(payload); !bounded) {
      answer_command(std::move(call), std::unexpected(bounded.error()));
      return true;
    }
    deliver(deliveries(*event, payload, label));
    answer_command(std::move(call), Json(nullptr));
  } else {
    return false;
  }
  return true;
}

void EventHub::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  if (auto found = listeners_by_window_.find(window_label); found != listeners_by_window_.end())
    listeners_by_window_.erase(found);
}

}  // namespace scrivan::framework::detail

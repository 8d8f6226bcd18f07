#include "framework/commands.hpp"

#include <cmath>
#include <limits>

#include "app_core.hpp"
#include "configuration/page_command_path.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace {

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

std::string invalid_args(const CommandCall& call, std::string_view key, std::string_view reason) {
  return detail::fill("invalid args `{}` for command `{}`: {}", {key, call.name(), reason});
}

// How the JSON reader names an unexpected value in its messages.
std::string unexpected_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return detail::fill("boolean `{}`", {value.get<bool>() ? "true" : "false"});
    case Json::value_t::number_integer:
      return detail::fill("integer `{}`", {value.dump()});
    case Json::value_t::number_unsigned:
      return detail::fill("integer `{}`", {value.dump()});
    case Json::value_t::number_float:
      return detail::fill("floating point `{}`", {value.dump()});
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return detail::fill("invalid type: {}, expected {}", {unexpected_value(value), expected});
}

// The value under `key`, or the missing-key error.
Result<const Json*> find_argument(const CommandCall& call, std::string_view key) {
  const auto& arguments = call.arguments();
  if (arguments.is_object()) {
    if (const auto found = arguments.find(key); found != arguments.end())
      return &*found;
  }
  return std::unexpected(invalid_args(
      call, key, detail::fill("command {} missing required key {}", {call.name(), key})));
}

Result<std::uint32_t> read_u32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= u32_max)
      return static_cast<std::uint32_t>(number);
    return std::unexpected(
        detail::fill("invalid value: {}, expected u32", {unexpected_value(value)}));
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && static_cast<std::uint64_t>(number) <= u32_max)
      return static_cast<std::uint32_t>(number);
    return std::unexpected(
        detail::fill("invalid value: {}, expected u32", {unexpected_value(value)}));
  }
  return std::unexpected(invalid_type(value, "u32"));
}

}  // namespace

CommandCall::CommandCall(ApplicationHandle app, std::string name, Json arguments,
                         std::string window_label, std::string webview_label, Responder responder)
    : app_(std::move(app)),
      name_(std::move(name)),
      arguments_(std::move(arguments)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      responder_(std::move(responder)) {}

CommandCall::CommandCall(CommandCall&& other) noexcept
    : app_(other.app_),
      name_(std::move(other.name_)),
      arguments_(std::move(other.arguments_)),
      window_label_(std::move(other.window_label_)),
      webview_label_(std::move(other.webview_label_)),
      responder_(std::exchange(other.responder_, nullptr)),
      grants_(std::move(other.grants_)),
      body_(std::move(other.body_)),
      headers_(std::move(other.headers_)) {}

CommandCall& CommandCall::operator=(CommandCall&& other) noexcept {
  app_ = other.app_;
  name_ = std::move(other.name_);
  arguments_ = std::move(other.arguments_);
  window_label_ = std::move(other.window_label_);
  webview_label_ = std::move(other.webview_label_);
  responder_ = std::exchange(other.responder_, nullptr);
  grants_ = std::move(other.grants_);
  body_ = std::move(other.body_);
  headers_ = std::move(other.headers_);
  return *this;
}

std::optional<std::string> CommandCall::header(std::string_view name) const {
  const auto found = headers_.find(name);
  if (found == headers_.end())
    return std::nullopt;
  return found->second;
}

template <>
Result<std::string> command_argument<std::string>(const CommandCall& call, std::string_view key) {
  auto value = find_argument(call, key);
  if (!value)
    return std::unexpected(value.error());
  if (!(*value)->is_string())
    return std::unexpected(invalid_args(call, key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

template <>
Result<bool> command_argument<bool>(const CommandCall& call, std::string_view key) {
  auto value = find_argument(call, key);
  if (!value)
    return std::unexpected(value.error());
  if (!(*value)->is_boolean())
    return std::unexpected(invalid_args(call, key, invalid_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

template <>
Result<std::uint32_t> command_argument<std::uint32_t>(const CommandCall& call,
                                                      std::string_view key) {
  auto value = find_argument(call, key);
  if (!value)
    return std::unexpected(value.error());
  auto number = read_u32(**value);
  if (!number)
    return std::unexpected(invalid_args(call, key, number.error()));
  return number;
}

template <>
Result<Json> command_argument<Json>(const CommandCall& call, std::string_view key) {
  auto value = find_argument(call, key);
  if (!value)
    return std::unexpected(value.error());
  return **value;
}

std::string state_not_managed_message(std::string_view argument_name, std::string_view command) {
  return detail::fill(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      {argument_name, command});
}

void answer_command_value(CommandCall&& call, Result<CommandValue> answer) {
  auto responder = std::exchange(call.responder_, nullptr);
  if (responder)
    responder(std::move(answer));
}

void answer_command(CommandCall&& call, Result<Json> answer) {
  if (answer)
    answer_command_value(std::move(call), CommandValue(std::move(*answer)));
  else
    answer_command_value(std::move(call), std::unexpected(std::move(answer.error())));
}

void answer_command_bytes(CommandCall&& call, Result<Bytes> answer) {
  if (answer)
    answer_command_value(std::move(call), CommandValue(std::move(*answer)));
  else
    answer_command_value(std::move(call), std::unexpected(std::move(answer.error())));
}

void answer_command_later(CommandCall&& call, std::function<void(CommandCall)> task) {
  auto app = call.application();
  spawn_async_task(app, [call = std::make_shared<CommandCall>(std::move(call)),
                         task = std::move(task)]() mutable { task(std::move(*call)); });
}

std::string command_not_found_text(std::string_view name) {
  return config::command_not_found_message(name);
}

}  // namespace scrivan::framework

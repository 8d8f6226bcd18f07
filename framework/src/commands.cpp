/*
 * Carries a page's command from typed argument reading to its single answer. A CommandCall owns
 * the responder: answering takes it out, moving the call hands it on, and destroying a call that
 * still has one rejects the page's promise. The argument readers find a key in the JSON arguments,
 * convert the value with read_json_as and wrap a conversion error with the command and key. The
 * running helpers add a failure boundary that turns exceptions into error answers, on the current
 * thread or in a spawned task.
 */
#include "framework/commands.hpp"

#include <cmath>
#include <exception>
#include <limits>

#include "app_core.hpp"
#include "configuration/page_command_path.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace {

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

// Argument errors name a facility command as the page wrote it after its facility:
// "plugin:menu|text" reads "text"; the application's own commands keep their names.
std::string_view argument_error_name(std::string_view name) {
  constexpr std::string_view facility_prefix = "plugin:";
  if (!name.starts_with(facility_prefix))
    return name;
  // Without a "|" the name is reported whole, prefix included.
  const auto separator = name.find('|');
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::string invalid_args(const CommandCall& call, std::string_view key, std::string_view reason) {
  return detail::fill("invalid args `{}` for command `{}`: {}",
                      {key, argument_error_name(call.name()), reason});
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
      // The replace handler stops dump() from throwing on a string that holds invalid UTF-8, which
      // would turn an argument error into an exception.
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

// The value under `key`: nothing when absent, the missing-key error only for required reads.
const Json* find_value(const CommandCall& call, std::string_view key) {
  const auto& arguments = call.arguments();
  // Arguments that are not an object count as having no keys, so a required read reports the key
  // as missing.
  if (!arguments.is_object())
    return nullptr;
  const auto found = arguments.find(key);
  // The pointer refers into the call's own arguments, so it must not be used after the call is
  // moved or destroyed.
  return found == arguments.end() ? nullptr : &*found;
}

std::string missing_key(const CommandCall& call, std::string_view key) {
  return invalid_args(
      call, key,
      detail::fill("command {} missing required key {}", {argument_error_name(call.name()), key}));
}

std::string out_of_range(const Json& value, std::string_view expected) {
  return detail::fill("invalid value: {}, expected {}", {unexpected_value(value), expected});
}

template <class Unsigned>
Result<Unsigned> read_unsigned(const Json& value, std::string_view expected) {
  constexpr auto max = std::numeric_limits<Unsigned>::max();
  // Unsigned has to be tested first, as is_number_integer() is true for unsigned values as well.
  // For uint8_t, 255 passes, while 300 is reported as an invalid value with "expected u8".
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= max)
      return static_cast<Unsigned>(number);
    return std::unexpected(out_of_range(value, expected));
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The sign test must come before the cast: for uint64_t, -1 would otherwise become the maximum
    // and pass.
    if (number >= 0 && static_cast<std::uint64_t>(number) <= max)
      return static_cast<Unsigned>(number);
    return std::unexpected(out_of_range(value, expected));
  }
  // Floating point numbers land here too, even whole ones such as 3.0.
  return std::unexpected(invalid_type(value, expected));
}

template <class T>
Result<std::vector<T>> read_sequence(const Json& value) {
  if (!value.is_array())
    return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    // The first bad item ends the read, and its error comes back without its position in the
    // array.
    auto read = read_json_as<T>(item);
    if (!read)
      return std::unexpected(std::move(read.error()));
    items.push_back(std::move(*read));
  }
  return items;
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

// The exchange leaves the source without a responder, so its destructor does not reject a call
// that lives on elsewhere; a plain move need not leave a function wrapper empty. app_ is copied,
// so the moved-from call keeps its handle.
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

CommandCall::~CommandCall() {
  reject_if_unanswered();
}

void CommandCall::reject_if_unanswered() noexcept {
  // Taking the responder out first means it runs only once, even if it leads back to this call.
  auto responder = std::exchange(responder_, nullptr);
  if (!responder)
    return;
  // This function is noexcept and runs in the destructor, so an exception escaping the responder
  // would end the process.
  try {
    responder(std::unexpected(unanswered_command_text(name_)));
  } catch (...) {
    // Nothing more can reach the page; the call is gone either way.
  }
}

CommandCall& CommandCall::operator=(CommandCall&& other) noexcept {
  // Without this check, self-assignment would reject the very call it has to keep.
  if (this == &other)
    return *this;
  // The call being overwritten is rejected now, under its old name, before its responder is
  // replaced.
  reject_if_unanswered();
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
Result<std::string> read_json_as<std::string>(const Json& value) {
  if (!value.is_string())
    return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

template <>
Result<bool> read_json_as<bool>(const Json& value) {
  if (!value.is_boolean())
    return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <>
Result<std::uint32_t> read_json_as<std::uint32_t>(const Json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

template <>
Result<std::uint64_t> read_json_as<std::uint64_t>(const Json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

template <>
Result<std::int64_t> read_json_as<std::int64_t>(const Json& value) {
  // Signed values fit as they are; unsigned ones fit up to 9223372036854775807.
  if (value.is_number_integer() && !value.is_number_unsigned())
    return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(number);
    return std::unexpected(out_of_range(value, "i64"));
  }
  return std::unexpected(invalid_type(value, "i64"));
}

template <>
Result<double> read_json_as<double>(const Json& value) {
  // Integers are accepted too, so 5 reads as 5.0.
  if (!value.is_number())
    return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

// Accepts anything, null included, so a required Json argument may be null while an optional one
// turns null into nothing.
template <>
Result<Json> read_json_as<Json>(const Json& value) {
  return value;
}

template <>
Result<JsonArray> read_json_as<JsonArray>(const Json& value) {
  if (!value.is_array())
    return std::unexpected(invalid_type(value, "a sequence"));
  return value.get<JsonArray>();
}

template <>
Result<JsonObject> read_json_as<JsonObject>(const Json& value) {
  if (!value.is_object())
    return std::unexpected(invalid_type(value, "a map"));
  return value.get<JsonObject>();
}

template <>
Result<std::uint8_t> read_json_as<std::uint8_t>(const Json& value) {
  return read_unsigned<std::uint8_t>(value, "u8");
}

// Each element must fit in 0 to 255; a single 256 fails the whole read.
template <>
Result<Bytes> read_json_as<Bytes>(const Json& value) {
  return read_sequence<std::uint8_t>(value);
}

template <>
Result<std::vector<std::string>> read_json_as<std::vector<std::string>>(const Json& value) {
  return read_sequence<std::string>(value);
}

// Reading key "path" as a string when the page sent 7 to command "open" gives "invalid args `path`
// for command `open`: invalid type: integer `7`, expected a string".
template <class T>
Result<T> command_argument(const CommandCall& call, std::string_view key) {
  const auto* value = find_value(call, key);
  if (!value)
    return std::unexpected(missing_key(call, key));
  auto read = read_json_as<T>(*value);
  if (!read)
    return std::unexpected(invalid_args(call, key, read.error()));
  return read;
}

template <class T>
Result<std::optional<T>> optional_command_argument(const CommandCall& call, std::string_view key) {
  const auto* value = find_value(call, key);
  // Absent and null mean the same here; a value of the wrong type is still an error.
  if (!value || value->is_null())
    return std::optional<T>();
  auto read = read_json_as<T>(*value);
  if (!read)
    return std::unexpected(invalid_args(call, key, read.error()));
  return std::optional<T>(std::move(*read));
}

// Reads one field of a map argument. A missing or null map or field gives nothing, while a map
// argument of another type is an error. Error texts name the outer key, not the field.
template <class T>
Result<std::optional<T>> optional_command_field(const CommandCall& call, std::string_view key,
                                                std::string_view field) {
  const auto* object = find_value(call, key);
  if (!object || object->is_null())
    return std::optional<T>();
  if (!object->is_object())
    return std::unexpected(invalid_args(call, key, invalid_type(*object, "a map")));
  const auto found = object->find(field);
  if (found == object->end() || found->is_null())
    return std::optional<T>();
  auto read = read_json_as<T>(*found);
  if (!read)
    return std::unexpected(invalid_args(call, key, read.error()));
  return std::optional<T>(std::move(*read));
}

// The reader templates are defined in this source file, so other sources can link only against the
// types instantiated below. A new type needs a read_json_as specialization and a line in this
// list.
#define SCRIVAN_ARGUMENT_READERS(T)                                                  \
  template Result<T> command_argument<T>(const CommandCall&, std::string_view);      \
  template Result<std::optional<T>> optional_command_argument<T>(const CommandCall&, \
                                                                 std::string_view);  \
  template Result<std::optional<T>> optional_command_field<T>(const CommandCall&,    \
                                                              std::string_view, std::string_view);
SCRIVAN_ARGUMENT_READERS(std::string)
SCRIVAN_ARGUMENT_READERS(bool)
SCRIVAN_ARGUMENT_READERS(std::uint32_t)
SCRIVAN_ARGUMENT_READERS(std::uint64_t)
SCRIVAN_ARGUMENT_READERS(std::int64_t)
SCRIVAN_ARGUMENT_READERS(double)
SCRIVAN_ARGUMENT_READERS(Json)
SCRIVAN_ARGUMENT_READERS(JsonArray)
SCRIVAN_ARGUMENT_READERS(JsonObject)
SCRIVAN_ARGUMENT_READERS(Bytes)
SCRIVAN_ARGUMENT_READERS(std::vector<std::string>)
#undef SCRIVAN_ARGUMENT_READERS

std::string invalid_argument_text(const CommandCall& call, std::string_view key,
                                  std::string_view reason) {
  return invalid_args(call, key, reason);
}

std::string unanswered_command_text(std::string_view name) {
  return detail::fill("command {} ended without an answer", {name});
}

std::string state_not_managed_message(std::string_view argument_name, std::string_view command) {
  return detail::fill(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      {argument_name, command});
}

void answer_command_value(CommandCall&& call, Result<CommandValue> answer) {
  // The responder leaves the call before it runs, so a second answer finds none and is ignored,
  // and the destructor has nothing left to reject.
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
  // The handle is taken first because the call is moved into the task below. A std::function must
  // be copyable, so the call, which is moved rather than copied, travels in a shared_ptr.
  auto app = call.application();
  // A task that never runs drops the call, which then rejects the page's promise.
  spawn_async_task(app, [call = std::make_shared<CommandCall>(std::move(call)),
                         task = std::move(task)]() mutable {
    run_within_failure_boundary(std::move(*call),
                                [&task](CommandCall&& moved) { task(std::move(moved)); });
  });
}

void run_within_failure_boundary(CommandCall&& call,
                                 const std::function<void(CommandCall&&)>& body) {
  // The name is copied because the body may move the call away while the error text still needs
  // it.
  const std::string name = call.name();
  // A throw leaves the call here unanswered, or (when the body had moved it away) destroyed
  // during unwinding, which rejects it with the unanswered text.
  auto held = std::make_unique<CommandCall>(std::move(call));
  const auto fail = [&](std::string_view what) {
    // A call that was answered before the throw is left alone. Otherwise an exception saying "disk
    // full" in command "save" answers "command save failed: disk full".
    if (held && !held->answered())
      answer_command(std::move(*held),
                     std::unexpected(detail::fill("command {} failed: {}", {name, what})));
  };
  try {
    body(std::move(*held));
  } catch (const std::exception& error) {
    fail(error.what());
  } catch (...) {
    fail("unknown error");
  }
}

std::string command_not_found_text(std::string_view name) {
  return config::command_not_found_message(name);
}

}  // namespace scrivan::framework

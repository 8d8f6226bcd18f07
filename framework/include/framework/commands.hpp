// Page commands: one call from a page, its arguments, and its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "configuration/permissions.hpp"
#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// Raw bytes: a binary answer, or the binary body of a call. They reach the page as an ArrayBuffer.
using Bytes = std::vector<std::uint8_t>;
// JSON text a command wrote itself, sent to the page as written: it keeps the order of an
// object's keys, which Json (sorted by key) does not.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};
// What a command answers: a JSON value, JSON text or raw bytes.
using CommandValue = std::variant<Json, Bytes, JsonText>;

// One call from a page. Move-only; answered at most once (answer_command). Its accessors may be
// used from any thread that holds the call.
class CommandCall {
 public:
  // Delivers the answer to the page; called once, from any thread.
  using Responder = std::function<void(Result<CommandValue>)>;

  CommandCall(ApplicationHandle app, std::string name, Json arguments, std::string window_label,
              std::string webview_label, Responder responder);
  // A moved-from call counts as answered.
  CommandCall(CommandCall&& other) noexcept;
  CommandCall& operator=(CommandCall&& other) noexcept;
  CommandCall(const CommandCall&) = delete;
  CommandCall& operator=(const CommandCall&) = delete;
  // A call dropped unanswered (a body that forgot it, a task that never ran) rejects the page's
  // promise with unanswered_command_text rather than leaving it pending forever.
  ~CommandCall();

  const std::string& name() const { return name_; }
  const Json& arguments() const { return arguments_; }
  const std::string& window_label() const { return window_label_; }
  const std::string& webview_label() const { return webview_label_; }
  const ApplicationHandle& application() const { return app_; }
  bool answered() const { return !responder_; }

  // The grants with which the command check admitted the call (facility commands).
  const config::AdmittedGrants& grants() const { return grants_; }
  void set_grants(config::AdmittedGrants grants) { grants_ = std::move(grants); }

  // The bytes the page passed in place of arguments (arguments() is then an empty object).
  const std::optional<Bytes>& body() const { return body_; }
  void set_body(Bytes body) { body_ = std::move(body); }
  // A header the page passed with the call (invoke's `headers` option), by exact name.
  std::optional<std::string> header(std::string_view name) const;
  void set_headers(std::map<std::string, std::string, std::less<>> headers) {
    headers_ = std::move(headers);
  }

 private:
  friend void answer_command_value(CommandCall&& call, Result<CommandValue> answer);
  void reject_if_unanswered() noexcept;

  ApplicationHandle app_;
  std::string name_;
  Json arguments_;
  std::string window_label_;
  std::string webview_label_;
  Responder responder_;
  config::AdmittedGrants grants_;
  std::optional<Bytes> body_;
  std::map<std::string, std::string, std::less<>> headers_;
};

inline const ApplicationHandle& command_application(const CommandCall& call) {
  return call.application();
}

using JsonArray = Json::array_t;
using JsonObject = Json::object_t;

// Reads one JSON value as T, or the JSON reader's text for why it is not one (null counts as a
// wrong type): "invalid type: {what}, expected {type}" or "invalid value: {what}, expected {type}".
// T is one of: std::string, bool, std::uint32_t, std::int64_t, std::uint64_t, double, Json,
// JsonArray, JsonObject, Bytes (a JSON array of numbers 0..255), std::vector<std::string>.
template <class T>
Result<T> read_json_as(const Json& value);

// Reads one JSON argument as T (types as for read_json_as). Errors read
// "invalid args `{key}` for command `{name}`: {reason}"; the reason for a missing key is
// "command {name} missing required key {key}", otherwise read_json_as's text. A facility
// command's {name} omits its "plugin:<facility>|" prefix ("text", not "plugin:menu|text").
template <class T>
Result<T> command_argument(const CommandCall& call, std::string_view key);

// The same for an optional key: absent or null gives nothing.
template <class T>
Result<std::optional<T>> optional_command_argument(const CommandCall& call, std::string_view key);

// A field of an optional object argument (`options.baseDir`): nothing when the object or the
// field is absent or null. Errors name the object's key: "invalid args `options` for ...".
template <class T>
Result<std::optional<T>> optional_command_field(const CommandCall& call, std::string_view key,
                                                std::string_view field);

// "invalid args `{key}` for command `{name}`: {reason}", for readers of composite arguments.
std::string invalid_argument_text(const CommandCall& call, std::string_view key,
                                  std::string_view reason);

// The text with which a call dropped unanswered rejects: "command {name} ended without an answer".
std::string unanswered_command_text(std::string_view name);

std::string state_not_managed_message(std::string_view argument_name, std::string_view command);

// Registered shared state of type T for the command, injected under argument_name. Absent:
// "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this
// command".
template <class T>
Result<std::shared_ptr<T>> command_state(const CommandCall& call, std::string_view argument_name) {
  if (auto state = try_shared_state<T>(call.application()))
    return state;
  return std::unexpected(state_not_managed_message(argument_name, call.name()));
}

// A success resolves the page's call with the JSON value, an error rejects it with the text.
// Any thread. A second answer is ignored.
void answer_command(CommandCall&& call, Result<Json> answer);
// The same for raw bytes, which the page receives as an ArrayBuffer.
void answer_command_bytes(CommandCall&& call, Result<Bytes> answer);
void answer_command_value(CommandCall&& call, Result<CommandValue> answer);

// Moves the whole call into a task on a worker of the asynchronous runtime, which must answer it.
// The task runs within the failure boundary below.
void answer_command_later(CommandCall&& call, std::function<void(CommandCall)> task);

// Runs the body with the call; an exception escaping it rejects the call (if still unanswered)
// with "command {name} failed: {what}" instead of ending the process.
void run_within_failure_boundary(CommandCall&& call,
                                 const std::function<void(CommandCall&&)>& body);

// "Command {} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace scrivan::framework

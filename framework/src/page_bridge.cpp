#include "page_bridge.hpp"

#include <array>
#include <random>

#include "configuration/page_command_path.hpp"
#include "text_fill.hpp"

namespace scrivan::framework::detail {
namespace {

// @KEY@, @ANSWER@ and @DELIVER@ are replaced per process. The key and the pending calls live
// only in this closure, so neither page code nor another frame can read them.
constexpr std::string_view bridge_template = R"js((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__SCRIVAN_INTERNALS__')) {
    return;
  }
  var key = '@KEY@';
  var channel = window.webkit.messageHandlers.scrivan;
  var pending = new Map();
  var callbacks = new Map();
  // Numbering starts at random, so an answer or event still on its way to the previous
  // document cannot be taken for one of this document's.
  var nextCall = Math.floor(Math.random() * 1099511627776) + 1;
  var nextCallback = Math.floor(Math.random() * 1073741824) + 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(JSON.stringify({
          key: key, id: id, cmd: String(cmd), args: args === undefined ? {} : args
        }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }
  function registerCallback(fn) {
    var id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function answer(id, ok, value) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  }
  function deliver(handler, event) {
    var fn = callbacks.get(handler);
    if (fn) fn(event);
  }
  function hidden(name, value) {
    Object.defineProperty(window, name, {
      value: value, enumerable: false, writable: false, configurable: false
    });
  }
  hidden('@ANSWER@', answer);
  hidden('@DELIVER@', deliver);
  hidden('__SCRIVAN_INTERNALS__', Object.freeze({
    invoke: invoke, registerCallback: registerCallback, unregisterCallback: unregisterCallback
  }));
})();
)js";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::random_device device;
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int value = byte(device);
    text.push_back(digits[static_cast<std::size_t>(value >> 4)]);
    text.push_back(digits[static_cast<std::size_t>(value & 15)]);
  }
  return text;
}

std::string script_json(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

PageBridge::PageBridge()
    : PageBridge(random_hex(16), "__scrivan_answer_" + random_hex(8),
                 "__scrivan_deliver_" + random_hex(8)) {}

PageBridge::PageBridge(std::string key, std::string answer_function, std::string delivery_function)
    : key_(std::move(key)),
      answer_function_(std::move(answer_function)),
      delivery_function_(std::move(delivery_function)) {
  script_ = replace_all(std::string(bridge_template), "@KEY@", key_);
  script_ = replace_all(std::move(script_), "@ANSWER@", answer_function_);
  script_ = replace_all(std::move(script_), "@DELIVER@", delivery_function_);
}

WireMessage PageBridge::read_message(std::string_view text) const {
  const Json message = Json::parse(text, nullptr, false);
  // Anything that does not carry the right key counts as unkeyed, whatever its form.
  if (!message.is_object())
    return {WireVerdict::KeyMismatch, {}};
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string() ||
      !config::call_key_matches(key_, key->get_ref<const std::string&>()))
    return {WireVerdict::KeyMismatch, {}};
  const auto id = message.find("id");
  const auto command = message.find("cmd");
  if (id == message.end() || !id->is_number_unsigned() || command == message.end() ||
      !command->is_string())
    return {};
  const auto arguments = message.find("args");
  return {WireVerdict::Call,
          {id->get<std::uint64_t>(), command->get<std::string>(),
           arguments == message.end() ? Json::object() : *arguments}};
}

std::string PageBridge::answer_script(std::uint64_t id, const Result<CommandValue>& answer) const {
  // Bytes travel as a JSON array of numbers on this path, which pages accept as well.
  const Json value = !answer                                 ? Json(answer.error())
                     : std::holds_alternative<Json>(*answer) ? std::get<Json>(*answer)
                                                             : Json(std::get<Bytes>(*answer));
  return fill("window['{}']({}, {}, {});", {answer_function_, std::to_string(id),
                                            answer ? "true" : "false", script_json(value)});
}

std::string PageBridge::delivery_script(std::uint32_t handler, const Json& event) const {
  return fill("window['{}']({}, {});",
              {delivery_function_, std::to_string(handler), script_json(event)});
}

}  // namespace scrivan::framework::detail

/*
 * Holds both ends of the channel between a page and the framework: the script that runs in the
 * page and the native code that reads its messages and writes texts for it. bridge_script fills
 * the template, and the resulting script posts the hello text, receives a key and puts that key in
 * front of every later call. read_page_message then sorts a message by hello, key, size, JSON
 * depth and fields, in that order, so the costly steps come last. Values travel back through
 * answer_text, which readAnswer in the script decodes, or through delivery_script, which calls the
 * script's deliver. The functions keep no state between calls; what ties the two ends together is
 * the exact wording of the messages and the shared limits.
 */
#include "page_bridge.hpp"

#include <array>
#include <random>
#include <vector>

#include "configuration/page_command_path.hpp"
#include "text_fill.hpp"

namespace scrivan::framework::detail {
namespace {

// @LABEL@ (a JSON string) and @DELIVER@ are filled per window. The script runs before any page
// script of the document, so every built-in it uses is the original: it takes them all now, and
// the call key only ever meets string concatenation and the taken postMessage. The key comes
// as the reply to the document's first message, which only this document receives.
constexpr std::string_view bridge_template = R"js((function () {
  'use strict';
  if (window.top !== window ||
      Object.prototype.hasOwnProperty.call(window, '__SCRIVAN_INTERNALS__')) {
    return;
  }
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var describe = Object.getOwnPropertyDescriptor;
  var getter = function (prototype, name) { return uncurry(describe(prototype, name).get); };
  var channel = window.webkit.messageHandlers.scrivan;
  var post = uncurry(channel.postMessage);
  var then = uncurry(Promise.prototype.then);
  var NativePromise = Promise;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toText = String;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var create = Object.create;
  var ownKeys = Object.keys;
  var isArray = Array.isArray;
  var apply = Reflect.apply;
  var charCodeAt = uncurry(String.prototype.charCodeAt);
  var slice = uncurry(String.prototype.slice);
  var fromCharCode = String.fromCharCode;
  var encodeComponent = encodeURIComponent;
  var decodeBase64 = window.atob;
  var encodeBase64 = window.btoa;
  var random = Math.random;
  var floor = Math.floor;
  var NativeArrayBuffer = ArrayBuffer;
  var NativeUint8Array = Uint8Array;
  var typedArray = Object.getPrototypeOf(Uint8Array.prototype);
  var typedBuffer = getter(typedArray, 'buffer');
  var typedOffset = getter(typedArray, 'byteOffset');
  var typedLength = getter(typedArray, 'byteLength');
  var viewBuffer = getter(DataView.prototype, 'buffer');
  var viewOffset = getter(DataView.prototype, 'byteOffset');
  var viewLength = getter(DataView.prototype, 'byteLength');
  var bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  var NativeHeaders = window.Headers;
  var headersForEach = uncurry(NativeHeaders.prototype.forEach);

  var label = @LABEL@;
  var key = null;
  var waiting = create(null);
  var waitingCount = 0;
  var callbacks = create(null);
  var listeners = create(null);
  // Callback numbers start at random, so an event still on its way to the previous document
  // cannot be taken for one of this document's.
  var nextCallback = floor(random() * 1073741824) + 1;

  function errorText(error) {
    try {
      return typeof error === 'string' ? error : toText(error);
    } catch (ignored) {
      return 'the call could not be sent';
    }
  }
  function rejectionText(error) {
    try {
      var message = error.message;
      return typeof message === 'string' ? message : toText(error);
    } catch (ignored) {
      return 'the call failed';
    }
  }

  // The bytes of an ArrayBuffer or of a view on one; null for anything else.
  function bytesOf(value) {
    if (value === null || typeof value !== 'object') return null;
    try { return new NativeUint8Array(value, 0, bufferLength(value)); } catch (ignored) {}
    try {
      return new NativeUint8Array(typedBuffer(value), typedOffset(value), typedLength(value));
    } catch (ignored) {}
    try {
      return new NativeUint8Array(viewBuffer(value), viewOffset(value), viewLength(value));
    } catch (ignored) {}
    return null;
  }
  function toBase64(bytes) {
    var binary = '';
    var length = typedLength(bytes);
    for (var at = 0; at < length; at += 32768) {
      var size = length - at < 32768 ? length - at : 32768;
      binary += apply(fromCharCode, null,
                      new NativeUint8Array(typedBuffer(bytes), typedOffset(bytes) + at, size));
    }
    return apply(encodeBase64, window, [binary]);
  }
  function fromBase64(text) {
    var binary = apply(decodeBase64, window, [text]);
    var buffer = new NativeArrayBuffer(binary.length);
    var bytes = new NativeUint8Array(buffer);
    for (var i = 0; i < binary.length; ++i) bytes[i] = charCodeAt(binary, i);
    return buffer;
  }

  function headerRecord(headers) {
    var record = create(null);
    if (headers === null || typeof headers !== 'object') return record;
    if (headers instanceof NativeHeaders) {
      headersForEach(headers, function (value, name) { record[name] = toText(value); });
    } else if (isArray(headers)) {
      for (var i = 0; i < headers.length; ++i) record[toText(headers[i][0])] = toText(headers[i][1]);
    } else {
      var names = ownKeys(headers);
      for (var j = 0; j < names.length; ++j) record[names[j]] = toText(headers[names[j]]);
    }
    return record;
  }
  // The message after the key. Bytes in place of the arguments become the call's body.
  function callText(cmd, args, options) {
    var bytes = bytesOf(args);
    var text = '","cmd":' + stringify(toText(cmd)) + ',"args":';
    var argsText = bytes !== null || args === undefined ? '{}' : stringify(args);
    text += argsText === undefined ? '{}' : argsText;
    if (options !== null && typeof options === 'object' && options.headers !== undefined) {
      text += ',"headers":' + stringify(headerRecord(options.headers));
    }
    if (bytes !== null) text += ',"body":"' + toBase64(bytes) + '"';
    return text + '}';
  }

  // An answer is "j" and JSON text, or "b" and Base64 bytes. A call whose document has gone is
  // never answered, and its promise never settles.
  function readAnswer(answer) {
    if (typeof answer !== 'string') return new NativePromise(function () {});
    var kind = charCodeAt(answer, 0);
    if (kind === 98) return fromBase64(slice(answer, 1));
    return parse(slice(answer, 1));
  }
  function readRejection(error) {
    throw rejectionText(error);
  }
  function failed(error) {
    return new NativePromise(function (resolve, reject) { reject(error); });
  }
  function send(text) {
    try {
      return post(channel, '{"key":"' + key + text);
    } catch (error) {
      return failed(error);
    }
  }
  // Calls made before the key has arrived wait here and are sent once it has.
  function sendWithKey(text) {
    if (key !== null) return send(text);
    return new NativePromise(function (resolve) { waiting[waitingCount++] = { text: text, resolve: resolve }; });
  }
  function takeKey(answer) {
    key = typeof answer === 'string' && answer.length === @KEY_DIGITS@ ? answer : '';
    for (var i = 0; i < waitingCount; ++i) {
      waiting[i].resolve(send(waiting[i].text));
      delete waiting[i];
    }
    waitingCount = 0;
  }

  function invoke(cmd, args, options) {
    var text;
    var listening = cmd === 'plugin:event|listen' && args !== null && typeof args === 'object';
    var event;
    var handler;
    try {
      text = callText(cmd, args, options);
      if (listening) {
        event = toText(args.event);
        handler = args.handler;
      }
    } catch (error) {
      return failed(errorText(error));
    }
    var answered = then(sendWithKey(text), readAnswer, readRejection);
    if (listening) {
      answered = then(answered, function (id) {
        listeners[event + '\n' + id] = handler;
        return id;
      });
    }
    return answered;
  }
  function registerCallback(fn) {
    var id = nextCallback++;
    callbacks[id] = fn;
    return id;
  }
  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks[id] = function (value) {
      if (once) delete callbacks[id];
      if (typeof callback === 'function') return callback(value);
    };
    return id;
  }
  function unregisterCallback(id) {
    delete callbacks[id];
  }
  function unregisterListener(event, eventId) {
    var name = toText(event) + '\n' + eventId;
    var handler = listeners[name];
    delete listeners[name];
    if (handler !== undefined) unregisterCallback(handler);
  }
  // Pages of this application are served by the service, never by a scheme of its own: a file
  // becomes its file URL.
  function convertFileSrc(filePath) {
    var path = toText(filePath);
    var url = 'file://';
    var start = 0;
    for (var i = 0; i <= path.length; ++i) {
      if (i === path.length || charCodeAt(path, i) === 47) {
        url += encodeComponent(slice(path, start, i)) + (i === path.length ? '' : '/');
        start = i + 1;
      }
    }
    return url;
  }
  function deliver(handler, event) {
    var fn = callbacks[handler];
    if (typeof fn === 'function') fn(event);
  }

  defineProperty(window, '@DELIVER@', { value: deliver });
  defineProperty(window, '__SCRIVAN_INTERNALS__', { value: freeze({
    invoke: invoke,
    transformCallback: transformCallback,
    registerCallback: registerCallback,
    unregisterCallback: unregisterCallback,
    convertFileSrc: convertFileSrc,
    metadata: freeze({
      currentWindow: freeze({ label: label }),
      currentWebview: freeze({ windowLabel: label, label: label })
    }),
    plugins: freeze({ path: freeze({ sep: '/', delimiter: ':' }) })
  }) });
  defineProperty(window, '__SCRIVAN_EVENT_PLUGIN_INTERNALS__', { value: freeze({
    unregisterListener: unregisterListener
  }) });
  then(post(channel, '@HELLO@'), takeKey, function () { takeKey(''); });
})();
)js";

// Compared byte for byte with the incoming text and also pasted between single quotes in the
// template, so it must contain no single quote or backslash.
constexpr std::string_view hello_message = R"({"hello":true})";
// Must equal the text that send() in the script puts before the key. The check works on raw
// characters, not on parsed JSON, so another member order or an added space would make every call
// a key mismatch.
constexpr std::string_view key_prefix = R"({"key":")";
// A digit's position is its value: the encoder indexes this text and base64_value searches it, so
// the order serves both directions.
constexpr std::string_view base64_digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not expanded again and the loop ends.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Ends a sentence that the caller has begun with what is too deep, such as "The call is ". The
// number comes from the constant, so text and limit cannot drift apart.
std::string depth_text() {
  return fill("nested deeper than {} levels", {std::to_string(max_page_json_depth)});
}

// The shift turns bytes back into MiB: 16 << 20 bytes give 16. A limit that is not a whole number
// of MiB would be shown rounded down.
std::string size_text() {
  return fill("larger than {} MiB", {std::to_string(max_page_message_bytes >> 20)});
}

// Builds the value as the standard DOM parser does, but stops at the depth limit before anything
// deeper is built (numbers that do not fit a double are the parser's own errors). The parser itself
// keeps its own stack, so deep input costs no recursion.
class LimitedParser : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  // The false turns off exceptions in the base class, so bad input ends the parse through return
  // values. The base writes straight into result, which must outlive the parser.
  explicit LimitedParser(Json& result) : Base(result, false) {}

  // The base methods are not virtual. These versions run because sax_parse is a template on the
  // handler's type and is given a LimitedParser pointer; through a pointer to the base the limit
  // would be skipped. deeper() comes first so that a refused container is never created.
  bool start_object(std::size_t size) { return deeper() && Base::start_object(size); }
  bool start_array(std::size_t size) { return deeper() && Base::start_array(size); }
  // Leaving a container gives its level back, so siblings do not add up: [[],[]] reaches depth 2,
  // not 3.
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  // Replaces the base handler so that the reason is kept as text. Returning false tells the parser
  // to stop at this error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    std::string_view what = error.what();
    // The library starts its messages with a bracketed identifier, as in
    // "[json.exception.parse_error.101] parse error at ...". Only the part behind "] " is kept; a
    // message without that form stays whole, since adding 2 to npos would wrap around.
    if (const auto end = what.find("] "); what.starts_with('[') && end != std::string_view::npos)
      what.remove_prefix(end + 2);
    error_ = "The call is not valid JSON: " + std::string(what);
    return false;
  }

  // Empty as long as neither the depth limit nor a syntax error has stopped the parse.
  const std::string& error() const { return error_; }

 private:
  // Counts the container that is just being opened: with a limit of 512 the 512th nested level
  // passes and the 513th fails.
  bool deeper() {
    if (++depth_ <= max_page_json_depth)
      return true;
    // Returning false only stops the parser and gives it no reason, so the text is stored here for
    // parse_limited to pick up.
    error_ = "The call is " + depth_text();
    return false;
  }

  std::size_t depth_ = 0;
  std::string error_;
};

// The value is built in place while the parser reads. When parsing fails, the partly built value
// is dropped and only the error text leaves the function.
Result<Json> parse_limited(std::string_view text) {
  Json value;
  LimitedParser parser(value);
  // The final true makes the parser strict: anything but white space after the first complete
  // value is an error, so two values in one message are refused.
  if (!Json::sax_parse(text, &parser, nlohmann::json::input_format_t::json, true) ||
      !parser.error().empty()) {
    // A handler can also stop the parse without storing a text; the general sentence covers that
    // case, so the caller never gets an empty reason.
    return std::unexpected(parser.error().empty() ? std::string("The call is not valid JSON")
                                                  : parser.error());
  }
  return value;
}

// Missing and null headers both mean none and give an empty map. Anything else has to be an object
// whose values are all strings; the first other value refuses the whole call.
Result<std::map<std::string, std::string, std::less<>>> read_headers(const Json& message) {
  std::map<std::string, std::string, std::less<>> headers;
  const auto found = message.find("headers");
  if (found == message.end() || found->is_null())
    return headers;
  if (!found->is_object())
    return std::unexpected(std::string("The call's headers are not an object"));
  for (const auto& [name, value] : found->items()) {
    if (!value.is_string())
      return std::unexpected("The call's header " + name + " is not a string");
    // Names are stored as the page wrote them, with no change of case, so lookups in this map are
    // case-sensitive.
    headers.emplace(name, value.get<std::string>());
  }
  return headers;
}

// Takes the message by value so that the command and the arguments can be moved out instead of
// copied. The key member is not looked at again, because carries_key has already dealt with it.
Result<PageCall> read_call(Json message) {
  if (!message.is_object())
    return std::unexpected(std::string("The call is not an object"));
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string())
    return std::unexpected(std::string("The call names no command"));
  PageCall call;
  // get_ref gives access to the string inside the JSON value, so the move empties that member but
  // leaves it in the object. The later lookups use other names and are not affected.
  call.command = std::move(command->get_ref<std::string&>());
  const auto arguments = message.find("args");
  // Missing arguments become an empty object. Arguments that are present are passed on whatever
  // their JSON type is, including null or an array.
  call.arguments = arguments == message.end() ? Json::object() : std::move(*arguments);
  auto headers = read_headers(message);
  if (!headers)
    return std::unexpected(headers.error());
  call.headers = std::move(*headers);
  if (const auto body = message.find("body"); body != message.end()) {
    // A body that is not a string takes the same path as text that fails to decode: both end as an
    // empty optional and give the same rejection.
    auto bytes =
        body->is_string() ? base64_decode(body->get_ref<const std::string&>()) : std::nullopt;
    if (!bytes)
      return std::unexpected(std::string("The call's body is not Base64 text"));
    call.body = std::move(*bytes);
    // A body stands in place of the arguments, so arguments sent beside it are discarded. The
    // script does the same on its side by sending {} whenever it sends bytes.
    call.arguments = Json::object();
  }
  return call;
}

// Works on the raw text so that nothing is parsed for a message without the right key. An empty
// key matches nothing, which is how a document without a key has its calls refused.
bool carries_key(std::string_view text, std::string_view key) {
  // Index of the quote that must close the key: the prefix has 8 characters, so with a 32-digit
  // key this is 40 and the text needs at least 41 characters. The size test has to come before
  // text[end] is read.
  const auto end = key_prefix.size() + key.size();
  return !key.empty() && text.size() > end && text.starts_with(key_prefix) && text[end] == '"' &&
         config::call_key_matches(key, text.substr(key_prefix.size(), key.size()));
}

// Returns -1 for any character outside the alphabet, including '=', so padding in the wrong place
// is refused by the decoder without a test of its own.
int base64_value(char c) {
  const auto at = base64_digits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// The order of the checks decides the verdict. A message with a wrong key is a KeyMismatch even if
// it is also too large or malformed; the reasons behind Rejected are produced only for text that
// carried the key.
WireMessage read_page_message(std::string_view text, std::string_view key) {
  // Comes before the key check because a new document has no key to send yet. The whole text has
  // to be equal, so a hello with extra members or spaces falls through to KeyMismatch.
  if (text == hello_message)
    return {WireVerdict::Hello, {}, {}};
  if (!carries_key(text, key))
    return {WireVerdict::KeyMismatch, {}, {}};
  // Tested before parsing so that no time or memory goes into an oversized message. The whole text
  // counts, and Base64 turns 3 bytes into 4 characters, so a binary body can hold slightly less
  // than 12 MiB.
  if (text.size() > max_page_message_bytes)
    return {WireVerdict::Rejected, {}, "The call is " + size_text()};
  auto message = parse_limited(text);
  if (!message)
    return {WireVerdict::Rejected, {}, std::move(message.error())};
  auto call = read_call(std::move(*message));
  if (!call)
    return {WireVerdict::Rejected, {}, std::move(call.error())};
  return {WireVerdict::Call, std::move(*call), {}};
}

// Gives the key check alone, without parsing. The hello text yields false, since it does not begin
// with the key prefix.
bool message_carries_key(std::string_view text, std::string_view key) {
  return carries_key(text, key);
}

// The four placeholders need different forms. The label is inserted as a complete JSON string with
// its own quotes, and the digit count as a bare number. The delivery name and the hello text land
// between single quotes that the template already has, unescaped, so neither may contain a quote
// or a backslash.
std::string bridge_script(std::string_view window_label, std::string_view delivery_function) {
  auto script = replace_all(std::string(bridge_template), "@LABEL@",
                            script_json(Json(std::string(window_label))));
  script = replace_all(std::move(script), "@DELIVER@", delivery_function);
  // takeKey in the script compares the length of the reply with this number and otherwise keeps an
  // empty key, with which no call gets past carries_key.
  script = replace_all(std::move(script), "@KEY_DIGITS@", std::to_string(call_key_digits));
  return replace_all(std::move(script), "@HELLO@", hello_message);
}

std::vector<std::string> document_start_scripts(std::string_view window_label,
                                                std::string_view delivery_function) {
  return {bridge_script(window_label, delivery_function)};
}

// The first letter tells readAnswer how to decode the rest. Text that is already JSON is marked
// and passed on unchanged; only a Json value is checked for depth and serialized here.
Result<std::string> answer_text(const CommandValue& value) {
  if (const auto* bytes = std::get_if<Bytes>(&value))
    return "b" + base64_encode(*bytes);
  if (const auto* text = std::get_if<JsonText>(&value))
    return "j" + text->text;
  const auto& json = std::get<Json>(value);
  // Has to come before dump, which calls itself for each nested level; the check keeps that
  // recursion bounded.
  if (nested_deeper_than(json, max_page_json_depth))
    return std::unexpected("The answer is " + depth_text());
  // Non-ASCII characters stay as UTF-8, because the script gives this text to JSON.parse and it
  // never becomes part of a script. The replace handler substitutes invalid UTF-8, where the
  // default handler would throw.
  return "j" + json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// handler is a number that the script gave out for a registered callback. If the page has removed
// that callback since, deliver finds no function and the event is ignored.
Result<std::string> delivery_script(std::string_view delivery_function, std::uint32_t handler,
                                    const Json& event) {
  // Checked before script_json, whose serializer recurses once per level.
  if (nested_deeper_than(event, max_page_json_depth))
    return std::unexpected("The event is " + depth_text());
  // For the name f, handler 7 and the event {"a":1} the result is window['f'](7, {"a":1}); so the
  // event is read as a JavaScript literal. That is why it goes through script_json and not through
  // a plain dump.
  auto script = fill("window['{}']({}, {});",
                     {delivery_function, std::to_string(handler), script_json(event)});
  // The finished script is measured, so the call around the event counts towards the limit as
  // well.
  if (script.size() > max_page_message_bytes)
    return std::unexpected("The event is " + size_text());
  return script;
}

// Lets a payload be judged on its own, before it is tied to a handler. Depth is tested first
// because measuring the size means serializing the value.
Result<void> check_page_event_payload(const Json& payload) {
  if (nested_deeper_than(payload, max_page_json_depth))
    return std::unexpected("The event payload is " + depth_text());
  if (script_json(payload).size() > max_page_message_bytes)
    return std::unexpected("The event payload is " + size_text());
  return {};
}

// Only arrays and objects count as levels, and the outermost one is level 1. So [[1]] is deeper
// than a limit of 1 but not deeper than 2, and a plain number is never too deep.
bool nested_deeper_than(const Json& value, std::size_t limit) {
  // Depth-first over the containers, with the pending ones and their depths on our own stack.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    // Copies the pair before pop_back removes it; a reference would dangle, also because
    // emplace_back below may move the storage.
    const auto [current, depth] = pending.back();
    pending.pop_back();
    // Matters for the outermost value only, since children are filtered before they are pushed.
    if (!current->is_structured())
      continue;
    // Stops at the first container beyond the limit, so nothing deeper than one level past it is
    // ever visited.
    if (depth > limit)
      return true;
    for (const auto& child : *current) {
      if (child.is_structured())
        pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

// Each byte gives two digits, so the 32 digits of a call key take 16 bytes.
std::string random_hex(std::size_t bytes) {
  static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::random_device device;
  // Uses int because the standard does not define this distribution for character types. Both
  // bounds are included.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int value = byte(device);
    // High half first: 175 is 10 * 16 + 15 and becomes "af". Both halves lie between 0 and 15, so
    // the index stays inside the table.
    text.push_back(digits[static_cast<std::size_t>(value >> 4)]);
    text.push_back(digits[static_cast<std::size_t>(value & 15)]);
  }
  return text;
}

std::string script_json(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string base64_encode(const Bytes& bytes) {
  std::string text;
  // Every started group of 3 bytes takes 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  // Written as at + 2 < size because size - 2 would wrap around for inputs shorter than 2 bytes.
  for (; at + 2 < bytes.size(); at += 3) {
    // Joins 3 bytes into 24 bits that are then read as four 6-bit digits, highest first: 77, 97,
    // 110 become "TWFu".
    const unsigned group = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
    for (int shift = 18; shift >= 0; shift -= 6)
      text.push_back(base64_digits[(group >> shift) & 63]);
  }
  const auto rest = bytes.size() - at;
  // One or two bytes are left. The missing low bits are zero and '=' fills the group up: 77 alone
  // gives "TQ==", 77 and 97 give "TWE=".
  if (rest > 0) {
    const unsigned group = (bytes[at] << 16) | (rest == 2 ? bytes[at + 1] << 8 : 0);
    text.push_back(base64_digits[(group >> 18) & 63]);
    text.push_back(base64_digits[(group >> 12) & 63]);
    text.push_back(rest == 2 ? base64_digits[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

// Accepts padded text only and returns nothing for any malformed input, never a partial result.
// Empty text is valid and gives zero bytes.
std::optional<Bytes> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Padding counts only in the last group, so a '=' further ahead reaches base64_value and is
    // refused. In "ab=c" the count is 1, which still leaves the third character to be decoded, and
    // so that text is refused too.
    const int padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
    unsigned group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Padded places add zero bits, which keeps the real digits at the same position in the group
      // as in a full one.
      const int value = i >= 4 - static_cast<std::size_t>(padding) ? 0 : base64_value(text[at + i]);
      if (value < 0)
        return std::nullopt;
      group = (group << 6) | static_cast<unsigned>(value);
    }
    // The group has 24 bits, so the shift leaves exactly the first byte. For "TQ==" the digits 19
    // and 16 give 19 * 4 + 1 = 77, and with a padding of 2 the other two bytes are left out.
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2)
      bytes.push_back(static_cast<std::uint8_t>((group >> 8) & 255));
    if (padding < 1)
      bytes.push_back(static_cast<std::uint8_t>(group & 255));
  }
  return bytes;
}

}  // namespace scrivan::framework::detail

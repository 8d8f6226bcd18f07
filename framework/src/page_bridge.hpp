// The page bridge: the script every page gets, the wire form of its messages, the limits on what
// a page sends and receives, the texts its answers travel as and the scripts that carry events.
// See docs/page-bridge.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/commands.hpp"
#include "framework/result.hpp"

namespace scrivan::framework::detail {

inline constexpr std::string_view message_handler_name = "scrivan";
inline constexpr std::string_view key_mismatch_line = "Page call dropped: call key mismatch\n";

// Limits on every message read from a page and every value sent to one.
inline constexpr std::size_t max_page_json_depth = 512;
inline constexpr std::size_t max_page_message_bytes = std::size_t{16} << 20;

// Hex digits of a call key (128 random bits).
inline constexpr std::size_t call_key_digits = 32;

struct PageCall {
  std::string command;
  Json arguments;
  std::map<std::string, std::string, std::less<>> headers;
  std::optional<Bytes> body;
};

// What one message is. Hello: the bridge of a new document asks for its call key. Call: the
// right key and a readable call. Rejected: the right key, but the call cannot be read (the text
// says why). KeyMismatch: anything else.
enum class WireVerdict { Hello, Call, Rejected, KeyMismatch };
struct WireMessage {
  WireVerdict verdict = WireVerdict::KeyMismatch;
  PageCall call;
  std::string rejection;
};

// Reads one message of the document whose call key is `key` (empty: it has none). The key is
// compared in constant time before anything else is read; the call is parsed under the limits.
WireMessage read_page_message(std::string_view text, std::string_view key);

// Whether the message starts with the call key `key` (not empty), compared in constant time.
bool message_carries_key(std::string_view text, std::string_view key);

// The bridge script of the window labelled `window_label`; `delivery_function` is the name under
// which it takes events (see delivery_script).
std::string bridge_script(std::string_view window_label, std::string_view delivery_function);

// Every script that runs at document start in the main frame of the window's documents, in
// order: the bridge first, then the scripts that build on it (they reach the bridge through
// window.__SCRIVAN_INTERNALS__).
std::vector<std::string> document_start_scripts(std::string_view window_label,
                                                std::string_view delivery_function);

// The text an answer travels as: "j" and the JSON text of a value, or "b" and the Base64 of
// bytes, which the bridge turns into an ArrayBuffer. An error when the value is nested deeper
// than the limit.
Result<std::string> answer_text(const CommandValue& value);

// Calls the page's callback `handler` with `event`; an error when the event is nested deeper or
// larger than the limits.
Result<std::string> delivery_script(std::string_view delivery_function, std::uint32_t handler,
                                    const Json& event);

// An event payload within the limits, or why not: "The event payload is nested deeper than 512
// levels", "The event payload is larger than 16 MiB".
Result<void> check_page_event_payload(const Json& payload);

// Whether `value` is nested deeper than `limit` levels (without recursion).
bool nested_deeper_than(const Json& value, std::size_t limit);

// Hex text of `bytes` random bytes from std::random_device.
std::string random_hex(std::size_t bytes);

// JSON text that is safe inside a script (ASCII only; invalid UTF-8 replaced).
std::string script_json(const Json& value);

// Base64 (standard alphabet, padded).
std::string base64_encode(const Bytes& bytes);
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace scrivan::framework::detail

// The page bridge: the script every page gets, the wire form of its calls, and the scripts that
// carry answers and events back. See docs/page-bridge.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/commands.hpp"
#include "framework/result.hpp"

namespace scrivan::framework::detail {

inline constexpr std::string_view message_handler_name = "scrivan";
inline constexpr std::string_view key_mismatch_line = "Page call dropped: call key mismatch\n";

struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  Json arguments;
};

// A page call as read from the wire.
enum class WireVerdict { Call, KeyMismatch, Malformed };
struct WireMessage {
  WireVerdict verdict = WireVerdict::Malformed;
  PageCall call;
};

class PageBridge {
 public:
  // Random 128-bit call key and random names of the answer and delivery functions.
  PageBridge();
  // For tests: fixed values.
  PageBridge(std::string key, std::string answer_function, std::string delivery_function);

  // Runs at document start in the main frame; defines window.__SCRIVAN_INTERNALS__.
  const std::string& script() const { return script_; }

  // Reads {key, id, cmd, args}; the key is compared in constant time.
  WireMessage read_message(std::string_view text) const;

  // Resolves (success) or rejects (error text) the page's call `id`.
  std::string answer_script(std::uint64_t id, const Result<CommandValue>& answer) const;
  // Calls the page's callback `handler` with `event`.
  std::string delivery_script(std::uint32_t handler, const Json& event) const;

 private:
  std::string key_;
  std::string answer_function_;
  std::string delivery_function_;
  std::string script_;
};

// Hex text of `bytes` random bytes from std::random_device.
std::string random_hex(std::size_t bytes);

// JSON text that is safe inside a script (ASCII only; invalid UTF-8 replaced).
std::string script_json(const Json& value);

}  // namespace scrivan::framework::detail

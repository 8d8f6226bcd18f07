// Channels: a page passes a callback it registered with the bridge as the argument text
// "__CHANNEL__:<n>"; the host then sends that callback any number of messages, in order.
// Message k (0, 1, 2, ... per channel) reaches the callback as {message, index: k, id: k}: newer
// pages read `index`, older ones `id`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

class Channel {
 public:
  Channel(ApplicationHandle app, std::string window_label, std::uint32_t callback);

  // Delivers the next message to the page's callback. Any thread; messages sent from one thread
  // arrive in order. Fails when the window is gone.
  Result<void> send(Json message) const;
  std::uint32_t callback() const;
  const std::string& window_label() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared by copies: one message counter per channel
};

// The callback id of a "__CHANNEL__:<n>" text.
std::optional<std::uint32_t> parse_channel_text(std::string_view text);

// Reads the channel argument `key` of the call, which goes to the calling window. A value of
// another form reads "invalid args `{key}` for command `{name}`: invalid channel value `{v}`,
// expected a string in the `__CHANNEL__:ID` format".
Result<Channel> command_channel(const CommandCall& call, std::string_view key);

}  // namespace scrivan::framework

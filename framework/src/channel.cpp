/*
 * Sends numbered messages to a callback in one page window, and reads the channel text by which a
 * page names that callback. command_channel parses the argument and builds the Channel; send wraps
 * each message with its index and evaluates the resulting script in the window.
 */
#include "framework/channel.hpp"

#include <atomic>
#include <charconv>

#include "app_core.hpp"
#include "framework/window.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

}  // namespace

// Held through a shared pointer, so copies of a Channel draw from one counter.
struct Channel::State {
  ApplicationHandle app;
  std::string window_label;
  std::uint32_t callback;
  std::atomic<std::uint64_t> next_index{0};
};

Channel::Channel(ApplicationHandle app, std::string window_label, std::uint32_t callback)
    : state_(std::make_shared<State>(std::move(app), std::move(window_label), callback)) {}

Result<void> Channel::send(Json message) const {
  // fetch_add returns the old value, so the first message gets index 0, and concurrent sends get
  // different indexes.
  const auto index = state_->next_index.fetch_add(1);
  const Json delivery{{"message", std::move(message)}, {"index", index}, {"id", index}};
  auto script =
      detail::delivery_script(state_->app.core().delivery_function(), state_->callback, delivery);
  if (!script)
    return std::unexpected(std::move(script.error()));
  return evaluate_page_script(WebWindow(state_->app, state_->window_label), *script);
}

std::uint32_t Channel::callback() const {
  return state_->callback;
}

const std::string& Channel::window_label() const {
  return state_->window_label;
}

std::optional<std::uint32_t> parse_channel_text(std::string_view text) {
  if (!text.starts_with(channel_prefix))
    return std::nullopt;
  text.remove_prefix(channel_prefix.size());
  std::uint32_t id = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, id);
  // "__CHANNEL__:7" gives 7. No digits, trailing characters as in "7x", a minus sign or a value
  // above 4294967295 gives nothing.
  if (text.empty() || error != std::errc() || stop != end)
    return std::nullopt;
  return id;
}

Result<Channel> command_channel(const CommandCall& call, std::string_view key) {
  auto text = command_argument<std::string>(call, key);
  if (!text)
    return std::unexpected(text.error());
  const auto id = parse_channel_text(*text);
  if (!id)
    return std::unexpected(invalid_argument_text(
        call, key,
        detail::fill("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format",
                     {*text})));
  return Channel(call.application(), call.window_label(), *id);
}

}  // namespace scrivan::framework

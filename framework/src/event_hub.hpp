// The built-in event facility (page name "event"): listeners registered by pages, per window,
// and the delivery of events to them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/commands.hpp"
#include "framework/result.hpp"

namespace scrivan::framework::detail {

inline constexpr std::string_view event_facility_name = "event";

// Unicode letters and digits, '-', '/', ':' and '_'; not empty.
bool is_valid_event_name(std::string_view name);
Result<void> check_event_name(std::string_view name);

struct EventDelivery {
  std::string window_label;
  std::uint32_t handler = 0;
  Json event;  // {event, id, payload}
};

class EventHub {
 public:
  // Thread-safe. The deliveries of one emission, for the caller to carry out.
  std::vector<EventDelivery> deliveries(std::string_view event, const Json& payload,
                                        std::optional<std::string_view> window_label) const;

  // "listen", "unlisten", "emit", "emit_to"; false for any other command.
  bool run_command(std::string_view command, CommandCall& call,
                   const std::function<void(std::vector<EventDelivery>)>& deliver);

  // A new document in the window: its listeners are gone with the old one.
  void forget_window(std::string_view window_label);

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    std::uint32_t handler;
  };

  Result<Json> listen(const CommandCall& call);
  Result<Json> unlisten(const CommandCall& call);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_by_window_;
  std::uint32_t next_id_ = 1;
};

}  // namespace scrivan::framework::detail

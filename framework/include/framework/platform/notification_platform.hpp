// Desktop notifications with an icon and a sound, and whether the desktop shows any. UI thread.
#pragma once

#include <optional>
#include <string>

#include "framework/result.hpp"

namespace scrivan::framework {

struct NotificationSpec {
  std::string title;
  std::string body;
  std::optional<std::string> icon;   // an icon name or a file path
  std::optional<std::string> sound;  // a sound name of the desktop's sound theme
};

class NotificationPlatform {
 public:
  virtual ~NotificationPlatform() = default;
  virtual Result<void> show(const NotificationSpec& spec) = 0;
  // Whether a notification service answers on the session bus.
  virtual bool service_available() = 0;
};

}  // namespace scrivan::framework

// System notifications (page name "notification").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// The page's notifications go through libnotify with title, body, icon and sound; the commands
// of phones (channels, actions, scheduled and active notifications) are accepted and answer as a
// desktop without them does. The page's window.Notification is replaced at document start by one
// that uses these commands.
class NotificationFacility : public Facility {
 public:
  std::string_view page_name() const override { return "notification"; }
  void start(const ApplicationHandle& app) override { app_ = app; }
  std::span<const PageCommand> page_commands() const override;
  std::string page_script() const override;

  // A notification with this title and body, every other setting left at the notification
  // service's defaults. Fails with the service's text when it cannot be shown. Once the
  // application runs; UI thread.
  Result<void> show_notification(std::string_view title, std::string_view body) const;

 private:
  std::optional<ApplicationHandle> app_;
};

}  // namespace scrivan::framework

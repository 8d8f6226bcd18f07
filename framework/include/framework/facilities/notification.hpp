// System notifications (page name "notification").
#pragma once

#include <optional>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// Its page commands arrive with a later feature; until then a page call to it is answered
// "Command {} not found".
class NotificationFacility : public Facility {
 public:
  std::string_view page_name() const override { return "notification"; }
  void start(const ApplicationHandle& app) override { app_ = app; }

  // A notification with this title and body, every other setting left at the notification
  // service's defaults. Fails with the service's text when it cannot be shown. Once the
  // application runs; UI thread.
  Result<void> show_notification(std::string_view title, std::string_view body) const;

 private:
  std::optional<ApplicationHandle> app_;
};

}  // namespace scrivan::framework

/*
 * Passes a notification's title and body to the application's backend, and answers an error while
 * the facility has no application attached.
 */
#include "framework/facilities/notification.hpp"

#include "app_core.hpp"

namespace scrivan::framework {

Result<void> NotificationFacility::show_notification(std::string_view title,
                                                     std::string_view body) const {
  if (!app_)
    return std::unexpected(std::string("the notification service is not running"));
  return app_->core().backend().show_notification(title, body);
}

}  // namespace scrivan::framework

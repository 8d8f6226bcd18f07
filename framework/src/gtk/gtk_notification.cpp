// Desktop notifications through the session's notification service (libnotify).
#include <libnotify/notify.h>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {

NotificationSession::~NotificationSession() {
  if (open_)
    notify_uninit();
}

Result<void> NotificationSession::open(const std::string& application_name) {
  if (open_)
    return {};
  if (!notify_init(application_name.c_str()))
    return std::unexpected(std::string("the notification service could not be set up"));
  open_ = true;
  return {};
}

Result<void> GtkBackend::show_notification(std::string_view title, std::string_view body) {
  if (auto opened = notifications_.open(info_.display_name); !opened)
    return opened;
  const std::string title_text(title);
  const std::string body_text(body);
  Ref<NotifyNotification> notification(
      notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr));
  GError* raw_error = nullptr;
  if (!notify_notification_show(notification.get(), &raw_error)) {
    OwnedError error(raw_error);
    if (!error)
      return std::unexpected(std::string("the notification could not be shown"));
    return std::unexpected(std::string(error->message));
  }
  return {};
}

}  // namespace scrivan::framework::gtk

// Desktop notifications through the session's notification service (libnotify).
#include <libnotify/notify.h>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {

// Shows desktop notifications and tells whether a service for them answers. Both paths go through
// NotificationSession::open, which sets libnotify up once and returns at once afterwards; the
// destructor undoes that only if it happened. GtkBackend's show_notification wraps plain text in a
// spec and takes the same path.
NotificationSession::~NotificationSession() {
  if (open_)
    notify_uninit();
}

Result<void> NotificationSession::open(const std::string& application_name) {
  if (open_)
    return {};
  if (!notify_init(application_name.c_str()))
    return std::unexpected(std::string("the notification service could not be set up"));
  // Set only after success, so a failed start is tried again on the next call.
  open_ = true;
  return {};
}

Result<void> GtkBackend::show_notification(std::string_view title, std::string_view body) {
  return notification_platform_.show(
      NotificationSpec{std::string(title), std::string(body), {}, {}});
}

Result<void> GtkNotificationPlatform::show(const NotificationSpec& spec) {
  if (auto opened = backend_.notifications().open(backend_.info().display_name); !opened)
    return opened;
  // A missing and an empty icon both become null, which means no icon.
  const char* icon = spec.icon && !spec.icon->empty() ? spec.icon->c_str() : nullptr;
  Ref<NotifyNotification> notification(
      notify_notification_new(spec.title.c_str(), spec.body.c_str(), icon));
  if (spec.sound && !spec.sound->empty())
    notify_notification_set_hint_string(notification.get(), "sound-name", spec.sound->c_str());
  GError* raw_error = nullptr;
  if (!notify_notification_show(notification.get(), &raw_error)) {
    // Takes ownership of the error, which may be null; a fixed message then stands in.
    OwnedError error(raw_error);
    if (!error)
      return std::unexpected(std::string("the notification could not be shown"));
    return std::unexpected(std::string(error->message));
  }
  return {};
}

// Asking for the service's capabilities starts a bus-activated service; no answer means none.
bool GtkNotificationPlatform::service_available() {
  if (!backend_.notifications().open(backend_.info().display_name))
    return false;
  GList* capabilities = notify_get_server_caps();
  if (capabilities == nullptr)
    return false;
  // The caller owns both the list and its strings.
  g_list_free_full(capabilities, g_free);
  return true;
}

}  // namespace scrivan::framework::gtk

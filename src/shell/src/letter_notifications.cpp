#include "shell/letter_notifications.hpp"

#include <chrono>
#include <utility>

#include "framework/facilities/notification.hpp"
#include "framework/window.hpp"
#include "shell/focus_main_window.hpp"
#include "shell/pending_letter.hpp"

namespace scrivan::shell {
namespace {

// A failed focus query counts as not focused, so the letter is kept rather than lost.
bool main_window_has_focus(const framework::ApplicationHandle& app) {
  const auto window = framework::find_web_window(app, main_window_label);
  if (!window) {
    return false;
  }
  const auto focused = framework::window_is_focused(*window);
  return focused && *focused;
}

}  // namespace

framework::Result<void> notify_letter_ready(const framework::ApplicationHandle& app,
                                            std::string letter_id) {
  const auto& notifications = framework::shared_state<framework::NotificationFacility>(app);
  if (auto shown =
          notifications.show_notification(letter_notification_title, letter_notification_body);
      !shown) {
    return shown;
  }
  if (main_window_has_focus(app)) {
    return {};
  }
  // A poisoned state records nothing; the page is answered with success all the same.
  record_pending_letter(framework::shared_state<PendingLetter>(app), std::move(letter_id),
                        std::chrono::steady_clock::now());
  return {};
}

void take_pending_letter_and_jump(const framework::ApplicationHandle& app) {
  auto letter = take_pending_letter(framework::shared_state<PendingLetter>(app));
  if (!letter || !pending_letter_current(*letter, std::chrono::steady_clock::now())) {
    return;
  }
  (void)framework::emit_page_event(app, "navigate-letter",
                                   framework::Json{{"letterId", std::move(letter->letter_id)}});
}

}  // namespace scrivan::shell

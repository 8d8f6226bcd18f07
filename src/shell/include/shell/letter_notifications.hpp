// Letter-ready notifications: the page reports a finished letter; if the main window does not
// have the keyboard focus, its next focus gain leads the page to that letter.
#pragma once

#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

inline constexpr std::string_view letter_notification_title = "Scrivan";
inline constexpr std::string_view letter_notification_body = "A letter is ready to review";

// Body of the command "notify_letter_ready". Shows the notification (its failure is returned
// and nothing is recorded), then records the letter unless the main window has the focus.
// UI thread.
framework::Result<void> notify_letter_ready(const framework::ApplicationHandle& app,
                                            std::string letter_id);

// On every focus gain of the main window: takes the pending letter and, if it is still current,
// sends "navigate-letter" with {"letterId": ...}. UI thread.
void take_pending_letter_and_jump(const framework::ApplicationHandle& app);

}  // namespace scrivan::shell

/*
 * Connects the main window's events to the shell: a close request hides the window, gaining focus
 * picks up a pending letter, and dropped files are staged as audio. `setup_window_events`
 * registers one handler, which passes events to `on_main_window_event`, where they are sorted by
 * type. Event types without a branch there are ignored.
 */
#include "shell/window_events.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "shell/dropped_audio.hpp"
#include "shell/focus_main_window.hpp"
#include "shell/letter_notifications.hpp"

namespace scrivan::shell {
namespace {

void hide_instead_of_closing(const framework::ApplicationHandle& app,
                             framework::WindowEventInfo& info) {
  // The close is cancelled before the window is looked up, so it stays cancelled even if the
  // lookup or the hiding fails.
  info.cancel_close();
  if (auto window = framework::find_web_window(app, main_window_label)) {
    (void)framework::hide_window(*window);
  }
}

}  // namespace

framework::Result<void> setup_window_events(const framework::ApplicationHandle& app) {
  const auto window = framework::find_web_window(app, main_window_label);
  if (!window) {
    return std::unexpected(std::string("main window not found"));
  }
  // The handler takes the application from the window it is given, so the window's handler
  // list holds no reference to the application.
  framework::watch_window_events(
      *window, [](const framework::WebWindow& watched, framework::WindowEventInfo& info) {
        on_main_window_event(watched.application(), info);
      });
  return {};
}

void on_main_window_event(const framework::ApplicationHandle& app,
                          framework::WindowEventInfo& info) {
  std::visit(
      [&](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
        // The branches are chosen at compile time for each event type, so `focused`, `phase` and
        // `paths` are read just on the types that have them.
        if constexpr (std::is_same_v<Event, framework::CloseRequested>) {
          hide_instead_of_closing(app, info);
        } else if constexpr (std::is_same_v<Event, framework::FocusChanged>) {
          // Losing focus leaves the pending letter where it is, ready for the next time the window
          // gains focus.
          if (event.focused) {
            take_pending_letter_and_jump(app);
          }
        } else if constexpr (std::is_same_v<Event, framework::DragDrop>) {
          // Copies run to completion here, on the UI thread.
          if (event.phase == framework::DragDropPhase::Dropped) {
            stage_dropped_audio(app, event.paths);
          }
        }
      },
      info.event);
}

}  // namespace scrivan::shell

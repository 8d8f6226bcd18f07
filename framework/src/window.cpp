/*
 * Finds windows by label and carries out requests on them through the backend on the UI thread.
 * Most operations go through on_ui_thread, which runs them directly or queues them without
 * waiting; window_is_focused needs an answer and so waits for it.
 */
#include "framework/window.hpp"

#include "app_core.hpp"

namespace scrivan::framework {
namespace {

constexpr std::string_view window_gone_text = "the window no longer exists";

// At once on the UI thread, queued from elsewhere; the queued form reports only whether the loop
// could be reached.
Result<void> on_ui_thread(const WebWindow& window,
                          std::function<Result<void>(detail::AppCore&, const std::string&)> work) {
  auto& core = window.application().core();
  if (core.on_ui_thread()) {
    if (!core.has_window(window.label()))
      return std::unexpected(std::string(window_gone_text));
    return work(core, window.label());
  }
  // The task owns copies of the handle, label and work, as the caller has moved on by the time it
  // runs.
  return core.ui_queue().post(
      [app = window.application(), label = window.label(), work = std::move(work)] {
        // The window may have closed while the task was queued; the work is then skipped, and its
        // result has no one left to receive it.
        if (app.core().has_window(label))
          (void)work(app.core(), label);
      });
}

// From another thread, success means only that the request was queued, not that the backend
// carried it out.
Result<void> request(const WebWindow& window, WindowRequest kind) {
  return on_ui_thread(window, [kind](detail::AppCore& core, const std::string& label) {
    return core.backend().window_request(label, kind);
  });
}

}  // namespace

std::optional<WebWindow> find_web_window(const ApplicationHandle& app, std::string_view label) {
  if (!app.core().has_window(label))
    return std::nullopt;
  return WebWindow(app, std::string(label));
}

Result<void> unminimize_window(const WebWindow& window) {
  return request(window, WindowRequest::Unminimize);
}

Result<void> show_window(const WebWindow& window) {
  return request(window, WindowRequest::Show);
}

Result<void> focus_window(const WebWindow& window) {
  return request(window, WindowRequest::Focus);
}

Result<void> hide_window(const WebWindow& window) {
  return request(window, WindowRequest::Hide);
}

Result<void> navigate_web_window(const WebWindow& window, const url::ParsedUrl& url) {
  // The address is captured as text, so the task does not depend on the caller's url object.
  return on_ui_thread(window, [href = url.href()](detail::AppCore& core, const std::string& label) {
    return core.backend().navigate(label, href);
  });
}

Result<void> evaluate_page_script(const WebWindow& window, std::string_view script) {
  // The script is copied because the view may dangle before a queued task runs.
  return on_ui_thread(
      window, [text = std::string(script)](detail::AppCore& core, const std::string& label) {
        return core.backend().evaluate_script(label, text);
      });
}

Result<bool> window_is_focused(const WebWindow& window) {
  auto& core = window.application().core();
  // Checks for the window inside the task, so the answer reflects the moment it runs on the UI
  // thread.
  auto ask = [app = window.application(), label = window.label()]() -> Result<bool> {
    if (!app.core().has_window(label))
      return std::unexpected(std::string(window_gone_text));
    return app.core().backend().is_focused(label);
  };
  // On the UI thread the question is asked directly, since waiting for its own queue would never
  // end.
  if (core.on_ui_thread())
    return ask();
  return detail::wait_on_ui<bool>(core.ui_queue(), std::move(ask));
}

void watch_window_events(const WebWindow& window, WindowEventHandler handler) {
  window.application().core().add_window_event_handler(window.label(), std::move(handler));
}

}  // namespace scrivan::framework

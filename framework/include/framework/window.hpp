// Windows with a web view, found by label, and the requests that act on them.
//
// Every request is carried out on the UI thread: at once when called there, queued to the event
// loop (in call order) otherwise. A request fails only when the event loop cannot be reached
// (it has ended) or, when run at once, when the window no longer exists.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::framework {

// A window of the running application, named by its label. Copyable; any thread.
class WebWindow {
 public:
  WebWindow(ApplicationHandle app, std::string label)
      : app_(std::move(app)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  const ApplicationHandle& application() const { return app_; }

 private:
  ApplicationHandle app_;
  std::string label_;
};

std::optional<WebWindow> find_web_window(const ApplicationHandle& app, std::string_view label);

Result<void> unminimize_window(const WebWindow& window);
Result<void> show_window(const WebWindow& window);
Result<void> focus_window(const WebWindow& window);
Result<void> hide_window(const WebWindow& window);
Result<void> navigate_web_window(const WebWindow& window, const url::ParsedUrl& url);
Result<void> evaluate_page_script(const WebWindow& window, std::string_view script);
// Waits for the UI thread's answer when called from another thread.
Result<bool> window_is_focused(const WebWindow& window);

// Window events, delivered on the UI thread.
struct CloseRequested {};
struct FocusChanged {
  bool focused = false;
};
enum class DragDropPhase { Entered, Over, Dropped, Left };
struct DragDrop {
  DragDropPhase phase = DragDropPhase::Entered;
  std::vector<std::filesystem::path> paths;  // filled for Dropped
  double x = 0;
  double y = 0;
};
// Kinds nobody acts on (moved, resized, destroyed, ...).
struct OtherWindowEvent {};

enum class ClosePolicy { Allow, Prevent };

struct WindowEventInfo {
  std::variant<CloseRequested, FocusChanged, DragDrop, OtherWindowEvent> event;
  // Meaningful for CloseRequested only: whether the window closes after the handlers ran.
  ClosePolicy close_policy = ClosePolicy::Allow;

  void cancel_close() { close_policy = ClosePolicy::Prevent; }
};

using WindowEventHandler = std::function<void(const WebWindow&, WindowEventInfo&)>;

// Adds a handler for the window's events. UI thread.
void watch_window_events(const WebWindow& window, WindowEventHandler handler);

}  // namespace scrivan::framework

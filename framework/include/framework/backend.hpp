// The platform behind the framework: windows with web views, menus, tray icons and the event
// loop. The GTK backend is the real one; tests use the in-memory fake
// ("framework/testing/fake_backend.hpp"). Application code never calls a backend directly.
//
// Unless noted, every Backend method is called on the UI thread, and every BackendEvents method is
// called by the backend on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/facilities/hot_key.hpp"
#include "framework/image.hpp"
#include "framework/menu.hpp"
#include "framework/platform/dialog_platform.hpp"
#include "framework/platform/menu_platform.hpp"
#include "framework/platform/notification_platform.hpp"
#include "framework/platform/window_platform.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace scrivan::framework {

struct ConfirmationDialog;

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // absolute
  int width = 1280;
  int height = 800;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool visible = true;
  bool resizable = true;
  bool decorated = true;
  bool centred = false;
  bool drag_drop = true;
  std::optional<RgbaImage> icon;
  // Run at document start, in order, in the main frame of every page the window loads.
  std::vector<std::string> document_start_scripts;
  // The web inspector can be opened.
  bool devtools = false;
};

enum class WindowRequest { Unminimize, Show, Focus, Hide };

// Committed: the new document replaced the old one.
enum class PageLoadStage { Started, Committed, Finished, Failed };

enum class PagePermission { Microphone, Camera, Other };

struct TrayIconSetup {
  std::string id;
  AppMenu menu;  // already in platform form
  bool menu_on_left_click = true;
  std::string tooltip;
  std::optional<RgbaImage> icon;
};

struct BackendAppInfo {
  std::string identifier;    // reverse-DNS application identifier
  std::string display_name;  // "Scrivan"
  std::string version;       // shown in the about dialog
  std::string service_host;  // host of the service origin (test certificate trust)
  bool single_instance = false;
  // Where the backend may write private files (tray icon pixels).
  std::filesystem::path runtime_folder;
};

// The reply to one page message. It reaches only the document that posted the message, and only
// while that document is shown. UI thread; one of the two, once.
class PageReply {
 public:
  virtual ~PageReply() = default;
  // The promise of the page's postMessage resolves with the text.
  virtual void resolve(std::string_view text) = 0;
  // It rejects with an Error whose message is the text.
  virtual void reject(std::string_view message) = 0;
};

// The core's side: what the backend reports.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  virtual ApplicationHandle application() = 0;
  // The loop runs: create windows, start facilities, run the setup hook.
  virtual void loop_started() = 0;
  // Runs the tasks queued from other threads (after Backend::schedule_wakeup).
  virtual void run_posted_tasks() = 0;
  virtual void page_load(std::string_view window_label, std::string_view url,
                         PageLoadStage stage) = 0;
  // A text posted to the page bridge's message handler by a document of the window (the main
  // frame's or any frame's), with the reply that goes back to it.
  virtual void page_message(std::string_view window_label, std::string_view message,
                            std::unique_ptr<PageReply> reply) = 0;
  // The window's web process ended (crashed, or killed); `reason` says how.
  virtual void web_process_ended(std::string_view window_label, std::string_view reason) = 0;
  // Whether a page at page_url may use the permission.
  virtual bool permission_request(std::string_view window_label, std::string_view page_url,
                                  PagePermission permission) = 0;
  virtual void menu_selected(std::string_view id) = 0;
  // A standard Quit entry was chosen.
  virtual void quit_requested() = 0;
  // The handlers' verdict is in info.close_policy.
  virtual void window_event(std::string_view window_label, WindowEventInfo& info) = 0;
  // The window is gone (closed, or destroyed by the framework).
  virtual void window_destroyed(std::string_view window_label) = 0;
  // Called on the primary instance when the program is launched again.
  virtual void second_instance(std::vector<std::string> arguments,
                               std::filesystem::path working_folder) = 0;
  // A registered key chord was pressed or released.
  virtual void key_chord(std::uint32_t chord_id, KeyChordState state) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // On the thread that calls run_application. Runs the loop until quit() and returns its code;
  // calls events.loop_started() once the loop runs. A second launch handed to a running instance
  // returns 0 without calling loop_started().
  virtual Result<int> run(BackendEvents& events, const BackendAppInfo& info) = 0;
  virtual void quit(int exit_code) = 0;
  // Any thread: have events.run_posted_tasks() called soon on the UI thread.
  virtual void schedule_wakeup() = 0;

  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual void destroy_window(std::string_view label) = 0;
  virtual Result<void> window_request(std::string_view label, WindowRequest request) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  virtual Result<void> evaluate_script(std::string_view label, std::string_view script) = 0;
  virtual Result<bool> is_focused(std::string_view label) = 0;

  // The menu is in platform form (platform_menu).
  virtual Result<void> set_menu_bar(const AppMenu& menu) = 0;
  virtual Result<void> create_tray_icon(const TrayIconSetup& setup) = 0;
  virtual Result<void> set_tray_title(std::string_view id, std::optional<std::string> title) = 0;

  // Any thread: open the URL in the user's default browser without waiting.
  virtual Result<void> open_url_detached(std::string_view url) = 0;
  // Any thread: starts the program (looked up on PATH, never through a shell) with the
  // arguments, without waiting for it.
  virtual Result<void> start_program_detached(const std::vector<std::string>& argv) = 0;

  // The platform services of pages' facility commands (UI thread).
  virtual WindowPlatform& window_platform() = 0;
  virtual MenuPlatform& menu_platform() = 0;
  virtual DialogPlatform& dialog_platform() = 0;
  virtual NotificationPlatform& notification_platform() = 0;

  // Shows the dialog and returns without waiting for it. `answer` is called exactly once, on the
  // UI thread: true when the affirmative button was chosen, false for any other way out.
  virtual void show_confirmation(const ConfirmationDialog& dialog,
                                 std::function<void(bool)> answer) = 0;
  // A desktop notification with the title and body, other settings at the service's defaults.
  virtual Result<void> show_notification(std::string_view title, std::string_view body) = 0;
  // Grabs the chord system-wide; its presses (and releases, where the platform reports them)
  // then reach BackendEvents::key_chord with the chord's id.
  virtual Result<void> register_key_chord(const KeyChord& chord) = 0;

  // Observes every emit_page_event that was accepted (any thread). Nothing to do for a platform;
  // the fake records them.
  virtual void page_event_emitted(std::string_view /*event*/, const Json& /*payload*/) {}
  // Tests: a resource folder (or its failure) in place of the installed one.
  virtual std::optional<Result<std::filesystem::path>> test_resource_folder() const {
    return std::nullopt;
  }
};

// The GTK/WebKitGTK backend.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace scrivan::framework

// An in-memory backend for tests: records what the framework asks of the platform and lets a
// test drive the event loop synchronously from its own thread (which is the UI thread).
//
//   auto backend = std::make_unique<FakeBackend>();
//   FakeBackend& fake = *backend;            // stays valid while the builder lives
//   fake.set_scenario([](FakeBackend& f) { f.select_menu("reload"); });
//   ApplicationBuilder builder(std::move(backend));
//   auto code = builder.run_application(context);
//
// run_application starts the "loop" (windows, facilities, setup hook), runs the queued tasks,
// then the scenario, then the queued tasks again, and returns the exit code asked for with
// exit_application (0 when none was asked for).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/backend.hpp"
#include "framework/commands.hpp"
#include "framework/facilities/dialog.hpp"

namespace scrivan::framework::testing {

// A command answer as JSON: bytes become an array of numbers, as on the page's number-array path.
inline Result<Json> json_answer(Result<CommandValue> answer) {
  if (!answer)
    return std::unexpected(std::move(answer.error()));
  if (auto* json = std::get_if<Json>(&*answer))
    return std::move(*json);
  if (auto* text = std::get_if<JsonText>(&*answer))
    return Json::parse(text->text);
  return Json(std::get<Bytes>(*answer));
}

struct FakeWindow {
  WindowSpec spec;
  bool exists = true;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  std::string url;
  std::vector<std::string> scripts;  // evaluated, in order
};

struct FakeTrayIcon {
  TrayIconSetup setup;
  std::optional<std::string> title;
  std::vector<std::optional<std::string>> title_history;
};

// Windows, monitors and the pointer as a test sets them. A created window starts with its
// specification's title, size and flags.
class FakeWindowPlatform : public WindowPlatform {
 public:
  std::map<std::string, WindowStatus, std::less<>> windows;
  std::vector<MonitorInfo> monitor_list;
  std::optional<MonitorInfo> primary;
  CursorPosition cursor;
  bool devtools = false;
  // Windows whose inspector is open.
  std::vector<std::string> inspected;

  Result<WindowStatus> window_status(std::string_view label) override;
  std::vector<MonitorInfo> monitors() override { return monitor_list; }
  std::optional<MonitorInfo> primary_monitor() override { return primary; }
  CursorPosition cursor_position() override { return cursor; }
  Result<void> toggle_maximize(std::string_view label) override;
  bool devtools_available() const override { return devtools; }
  Result<void> toggle_devtools(std::string_view label) override;
};

// Records pop-ups and keeps every tray's last state.
class FakeMenuPlatform : public MenuPlatform {
 public:
  struct Popup {
    std::string window_label;
    AppMenu menu;
    std::optional<PhysicalPosition> at;
  };
  std::vector<Popup> popups;
  std::map<std::string, TrayState, std::less<>> trays;
  std::vector<std::string> removed_trays;
  std::optional<std::string> fail_tray;  // the next apply_tray fails with it

  Result<void> popup_menu(std::string_view window_label, const AppMenu& menu,
                          std::optional<PhysicalPosition> at) override;
  Result<void> apply_tray(const TrayState& state) override;
  Result<void> remove_tray(std::string_view id) override;
};

// Dialogs are answered from the queues the moment they are shown; with an empty queue they
// stay open until answer_message / answer_file_dialog.
class FakeDialogPlatform : public DialogPlatform {
 public:
  std::vector<MessageDialogSpec> shown_messages;
  std::vector<FileDialogSpec> shown_file_dialogs;
  std::deque<std::string> message_answers;
  std::deque<std::optional<std::vector<std::filesystem::path>>> file_answers;

  void show_message(const MessageDialogSpec& spec,
                    std::function<void(std::string)> answer) override;
  void show_file_dialog(
      const FileDialogSpec& spec,
      std::function<void(std::optional<std::vector<std::filesystem::path>>)> answer) override;
  // Answers the oldest open dialog of the kind; false when none is open.
  bool answer_message(std::string answer);
  bool answer_file_dialog(std::optional<std::vector<std::filesystem::path>> paths);

 private:
  std::deque<std::function<void(std::string)>> open_messages_;
  std::deque<std::function<void(std::optional<std::vector<std::filesystem::path>>)>> open_files_;
};

class FakeNotificationPlatform : public NotificationPlatform {
 public:
  std::vector<NotificationSpec> shown;
  bool available = true;
  std::optional<std::string> fail;  // the next show fails with it

  Result<void> show(const NotificationSpec& spec) override;
  bool service_available() override { return available; }
};

class FakeBackend : public Backend {
 public:
  // --- what the test arranges ---
  void set_scenario(std::function<void(FakeBackend&)> scenario) { scenario_ = std::move(scenario); }
  // Another instance runs already: run() hands these over and returns 0.
  void set_other_instance_running(bool running) { other_instance_running_ = running; }
  // The next call of the named kind fails with the text.
  std::optional<std::string> fail_create_window;
  std::optional<std::string> fail_menu_bar;
  std::optional<std::string> fail_tray_icon;
  std::optional<std::string> fail_tray_title;
  std::optional<std::string> fail_open_url;
  std::optional<std::string> fail_notification;
  // Chords held by another application: chord id -> the window system's text. Every attempt
  // to grab one fails.
  std::map<std::uint32_t, std::string> taken_key_chords;
  // How confirmation dialogs are answered the moment they are shown; none: they stay open until
  // answer_confirmation.
  std::optional<bool> confirmation_answer;
  // What resource_folder() answers; none: the installed folder as usual.
  std::optional<Result<std::filesystem::path>> resource_folder;

  // --- driving the loop (on the test's thread, inside the scenario) ---
  ApplicationHandle application();
  void run_posted_tasks();
  // Posts a text to the bridge's message handler as a document of the window would (the
  // bridge, page code or a frame); returns the message's number for reply_to.
  std::uint64_t deliver_page_message(std::string_view window_label, std::string_view message);
  // The reply the message got, if any yet.
  struct Reply {
    bool resolved = false;  // false: rejected
    std::string text;       // the resolved text, or the rejection's message
    friend bool operator==(const Reply&, const Reply&) = default;
  };
  std::optional<Reply> reply_to(std::uint64_t message) const;
  // The main frame commits a new document at `url` (as a load's commit does).
  void commit_document(std::string_view window_label, std::string_view url);
  // The window's web process ended.
  void end_web_process(std::string_view window_label, std::string_view reason);
  void deliver_page_load(std::string_view window_label, std::string_view url, PageLoadStage stage);
  bool request_permission(std::string_view window_label, std::string_view page_url,
                          PagePermission permission);
  void select_menu(std::string_view id);
  void choose_quit();
  // Returns the verdict of the handlers.
  ClosePolicy request_close(std::string_view window_label);
  void deliver_window_event(std::string_view window_label, WindowEventInfo& info);
  void launch_again(std::vector<std::string> arguments, std::filesystem::path working_folder);
  void set_focused(std::string_view window_label, bool focused);
  // A registered chord pressed or released, as the window system reports it.
  void fire_key_chord(const KeyChord& chord, KeyChordState state);
  // Answers the oldest open confirmation dialog; false when none is open.
  bool answer_confirmation(bool choice);

  // Calls a command as the window's page would, with the right call key, and returns the
  // answer once the queued tasks have run; "the call was not answered" when there is none yet
  // (a command answered later from a worker: see answer_of). The call comes from the page at
  // main_frame_url, or, when that is empty, from the page the window shows; when that is not
  // the document committed last, it is committed first and its bridge asks for its key.
  Result<Json> invoke(std::string_view window_label, std::string_view command, Json arguments,
                      std::string_view main_frame_url = {});
  // Sends the call and returns its id without waiting.
  std::uint64_t send_call(std::string_view window_label, std::string_view command, Json arguments,
                          std::string_view main_frame_url = {});
  // Sends the bridge's text of a call (everything after the key: `","cmd":...}`) with the key
  // of the document at main_frame_url, as send_call does.
  std::uint64_t send_call_text(std::string_view window_label, std::string_view after_key,
                               std::string_view main_frame_url = {});
  // The answer to call `id`, if the window has received it. Bytes read as an array of numbers.
  std::optional<Result<Json>> answer_of(std::string_view window_label, std::uint64_t id);
  // The same, with bytes as bytes.
  std::optional<Result<CommandValue>> value_of(std::uint64_t id) const;
  // The call key the bridge of the window's current document holds (empty: none).
  std::string document_key(std::string_view window_label) const;
  // What the window's page callbacks received, in order: {handler, event} objects, where event
  // is {event, id, payload}.
  std::vector<Json> delivered_events(std::string_view window_label);

  // --- what was recorded ---
  const BackendAppInfo& app_info() const { return app_info_; }
  bool loop_started() const { return loop_started_; }
  std::optional<int> exit_code() const { return exit_code_; }
  const std::vector<std::string>& created_windows() const { return created_; }
  FakeWindow* window(std::string_view label);
  // Every window request, navigation and script, in order: "main show", "main navigate <url>",
  // "main script <text>", ...
  const std::vector<std::string>& request_log() const { return request_log_; }
  // The thread each logged request ran on.
  const std::vector<std::thread::id>& request_threads() const { return request_threads_; }
  const std::optional<AppMenu>& menu_bar() const { return menu_bar_; }
  FakeTrayIcon* tray_icon(std::string_view id);
  std::vector<std::string> opened_urls() const;
  // Every program started, as its argument list.
  std::vector<std::vector<std::string>> started_programs() const;
  FakeWindowPlatform& windows() { return window_platform_; }
  FakeMenuPlatform& menus() { return menu_platform_; }
  FakeDialogPlatform& dialogs() { return dialog_platform_; }
  FakeNotificationPlatform& desktop_notifications() { return notification_platform_; }
  struct ShownNotification {
    std::string title;
    std::string body;
    friend bool operator==(const ShownNotification&, const ShownNotification&) = default;
  };
  const std::vector<ShownNotification>& notifications() const { return notifications_; }
  // The chords grabbed system-wide, in order.
  const std::vector<KeyChord>& key_chords() const { return key_chords_; }
  // Every accepted emit_page_event: the name and the payload (null for none), in order.
  std::vector<std::pair<std::string, Json>> emitted_events() const;
  int wakeups() const { return wakeups_; }
  // Every confirmation dialog shown, in order.
  const std::vector<ConfirmationDialog>& shown_confirmations() const { return confirmations_; }

  // --- Backend ---
  Result<int> run(BackendEvents& events, const BackendAppInfo& info) override;
  void quit(int exit_code) override;
  void schedule_wakeup() override;
  Result<void> create_window(const WindowSpec& spec) override;
  void destroy_window(std::string_view label) override;
  Result<void> window_request(std::string_view label, WindowRequest request) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> evaluate_script(std::string_view label, std::string_view script) override;
  Result<bool> is_focused(std::string_view label) override;
  Result<void> set_menu_bar(const AppMenu& menu) override;
  Result<void> create_tray_icon(const TrayIconSetup& setup) override;
  Result<void> set_tray_title(std::string_view id, std::optional<std::string> title) override;
  Result<void> open_url_detached(std::string_view url) override;
  Result<void> start_program_detached(const std::vector<std::string>& argv) override;
  WindowPlatform& window_platform() override { return window_platform_; }
  MenuPlatform& menu_platform() override { return menu_platform_; }
  DialogPlatform& dialog_platform() override { return dialog_platform_; }
  NotificationPlatform& notification_platform() override { return notification_platform_; }
  Result<void> show_notification(std::string_view title, std::string_view body) override;
  Result<void> register_key_chord(const KeyChord& chord) override;
  void page_event_emitted(std::string_view event, const Json& payload) override;
  void show_confirmation(const ConfirmationDialog& dialog,
                         std::function<void(bool)> answer) override;
  std::optional<Result<std::filesystem::path>> test_resource_folder() const override {
    return resource_folder;
  }

 private:
  Result<FakeWindow*> existing_window(std::string_view label);
  void log(std::string entry);

  std::function<void(FakeBackend&)> scenario_;
  bool other_instance_running_ = false;
  BackendEvents* events_ = nullptr;
  BackendAppInfo app_info_;
  bool loop_started_ = false;
  std::optional<int> exit_code_;
  std::vector<std::string> created_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<std::string> request_log_;
  std::vector<std::thread::id> request_threads_;
  std::optional<AppMenu> menu_bar_;
  std::map<std::string, FakeTrayIcon, std::less<>> trays_;
  std::vector<ShownNotification> notifications_;
  std::vector<KeyChord> key_chords_;
  std::vector<ConfirmationDialog> confirmations_;
  std::deque<std::function<void(bool)>> open_confirmations_;
  std::string delivery_function(std::string_view window_label);
  // The document the window shows and its bridge's key.
  struct FakeDocument {
    std::string url;
    std::string key;
    bool committed = false;
  };
  void ensure_document(std::string_view window_label, std::string_view main_frame_url);
  std::map<std::string, FakeDocument, std::less<>> documents_;
  std::map<std::uint64_t, Reply> replies_;

  FakeWindowPlatform window_platform_;
  FakeMenuPlatform menu_platform_;
  FakeDialogPlatform dialog_platform_;
  FakeNotificationPlatform notification_platform_;

  mutable std::mutex any_thread_mutex_;  // guards the three lists below
  std::vector<std::string> opened_urls_;
  std::vector<std::vector<std::string>> started_programs_;
  std::vector<std::pair<std::string, Json>> emitted_;
  std::uint64_t next_message_ = 1;
  std::atomic<int> wakeups_{0};
};

}  // namespace scrivan::framework::testing

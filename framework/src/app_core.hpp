// The running application behind every ApplicationHandle: the backend, the context, the shared
// state, the hooks, the page bridge and the queues. Private to the framework.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "event_hub.hpp"
#include "framework/application.hpp"
#include "framework/backend.hpp"
#include "framework/commands.hpp"
#include "page_bridge.hpp"
#include "resource_table.hpp"
#include "ui_queue.hpp"
#include "worker_pool.hpp"

namespace scrivan::framework::detail {

struct AppParts {
  std::unique_ptr<Backend> backend;
  std::vector<std::shared_ptr<Facility>> facilities;
  std::map<std::type_index, std::shared_ptr<void>> shared_state;
  CommandDispatcher dispatcher;
  PageLoadHook page_load_hook;
  WebProcessEndedHook web_process_ended_hook;
  SetupHook setup_hook;
};

class AppCore final : public BackendEvents, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppParts parts, config::AppContext context);

  // On the thread that becomes the UI thread.
  Result<int> run();

  ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }
  Backend& backend() { return *parts_.backend; }
  const config::AppContext& context() const { return context_; }
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  UiQueue& ui_queue() { return ui_queue_; }
  WorkerPool& workers() { return workers_; }
  // The name under which the bridge of every document takes events.
  const std::string& delivery_function() const { return delivery_function_; }
  EventHub& events() { return event_hub_; }
  ResourceTable& resources() { return resources_; }

  std::shared_ptr<void> find_state(std::type_index type) const;
  // State added while the application runs; false when the type is registered already.
  bool add_running_state(std::type_index type, std::shared_ptr<void> value);
  const std::vector<std::shared_ptr<Facility>>& facilities() const { return parts_.facilities; }
  const CommandDispatcher& dispatcher() const { return parts_.dispatcher; }

  bool has_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  void add_menu_handler(MenuHandler handler);
  void add_window_event_handler(std::string_view label, WindowEventHandler handler);
  void add_tray_icon(std::string id);
  bool has_tray_icon(std::string_view id) const;
  // Carries out deliveries of the event facility (UI thread).
  void deliver_events(const std::vector<EventDelivery>& deliveries);
  // The address the window's current document was committed with; empty before the first
  // commit (UI thread).
  std::string document_url(std::string_view window_label) const;
  // Answers a call of the window's document `generation`, unless that document has gone (UI
  // thread).
  void send_answer(std::string_view window_label, std::uint64_t generation, PageReply& reply,
                   const Result<CommandValue>& answer);

  // BackendEvents
  ApplicationHandle application() override { return handle(); }
  void loop_started() override;
  void run_posted_tasks() override { ui_queue_.run_pending(); }
  void page_load(std::string_view window_label, std::string_view url, PageLoadStage stage) override;
  void page_message(std::string_view window_label, std::string_view message,
                    std::unique_ptr<PageReply> reply) override;
  void web_process_ended(std::string_view window_label, std::string_view reason) override;
  bool permission_request(std::string_view window_label, std::string_view page_url,
                          PagePermission permission) override;
  void menu_selected(std::string_view id) override;
  void quit_requested() override;
  void window_event(std::string_view window_label, WindowEventInfo& info) override;
  void window_destroyed(std::string_view window_label) override;
  void second_instance(std::vector<std::string> arguments,
                       std::filesystem::path working_folder) override;
  void key_chord(std::uint32_t chord_id, KeyChordState state) override;

 private:
  // The document a window shows: the one committed last. Its bridge gets a fresh call key on
  // its first message; calls are judged by the address it was committed with.
  struct PageDocument {
    std::uint64_t generation = 0;
    std::string url;
    std::optional<config::PageOrigin> caller;  // of the address above, for the command check
    std::string key;
    bool key_issued = false;
    // Keys of the window's earlier documents: calls still carrying one are dropped unanswered
    // and are no key mismatch.
    std::vector<std::string> retired_keys;
  };

  Result<void> create_configured_windows();
  BackendAppInfo app_info() const;
  void document_committed(std::string_view window_label, std::string_view url);
  void run_page_call(std::string_view window_label, const PageDocument& document, PageCall call,
                     std::unique_ptr<PageReply> reply);

  AppParts parts_;
  config::AppContext context_;
  std::thread::id ui_thread_;
  UiQueue ui_queue_;
  WorkerPool workers_;
  std::string delivery_function_;
  EventHub event_hub_;
  ResourceTable resources_;
  // By window label; UI thread only.
  std::map<std::string, PageDocument, std::less<>> documents_;
  std::uint64_t next_generation_ = 1;
  std::map<std::string, std::string, std::less<>> window_urls_;  // as created
  std::optional<std::string> start_error_;
  std::vector<std::string> page_scripts_;  // the facilities' document-start scripts
  bool facilities_started_ = false;        // UI thread only

  mutable std::mutex mutex_;  // guards the members below
  std::vector<std::string> windows_;
  std::vector<MenuHandler> menu_handlers_;
  std::map<std::string, std::vector<WindowEventHandler>, std::less<>> window_event_handlers_;
  std::set<std::string, std::less<>> tray_icons_;
  std::set<std::string, std::less<>> failed_loads_;  // windows whose current load failed
  std::map<std::type_index, std::shared_ptr<void>> running_state_;  // added after the start
};

// The caller a page at `page_url` is for the command check; nothing when the address is no URL
// (such a caller is no page of any granted origin).
std::optional<config::PageOrigin> caller_origin(const AppCore& core, std::string_view page_url);

// Routes one page call that passed the key check (page_command_path.cpp): the command check for
// the calling window and the caller (of the document that sent the call) runs first, and a
// refused call is answered with the refusal's text.
void route_page_call(AppCore& core, CommandCall call,
                     const std::optional<config::PageOrigin>& caller);

// The page's own script dialogs, which the backend raises for the page.
enum class PageDialog { Confirm, Alert };

// Whether the page's confirm() or alert() may be shown: each passes the same check as the dialog
// facility's commands ("plugin:dialog|confirm", "plugin:dialog|message") from the page shown in
// the window. A refused confirm() is answered false without being shown. UI thread.
bool page_dialog_admitted(const AppCore& core, std::string_view window_label,
                          std::string_view main_frame_url, PageDialog dialog);

}  // namespace scrivan::framework::detail

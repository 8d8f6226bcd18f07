/*
 * Runs the application from start to exit: it answers the backend's events and keeps the state of
 * each window. run() stays in the backend's loop; loop_started() creates the windows, starts the
 * facilities and calls the setup hook, in that order. A page's call enters at page_message(), goes
 * through run_page_call() to the command check, and its answer comes back to send_answer() on the
 * UI thread. Documents are handled on the UI thread without a lock, while the state guarded by
 * mutex_ may be reached from other threads. Handler lists are copied under that lock and run after
 * it is released.
 */
#include "app_core.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "configuration/page_command_path.hpp"
#include "folders.hpp"
#include "framework/facilities/hot_key.hpp"
#include "framework/facilities/single_instance.hpp"
#include "framework/window.hpp"
#include "text_fill.hpp"

namespace scrivan::framework::detail {
namespace {

constexpr std::string_view default_display_name = "Scrivan";

// Fills only what the settings and the address decide; create_configured_windows() adds the icon,
// the start scripts and the devtools flag. A missing minimum size leaves the spec's own default in
// place.
WindowSpec window_spec(const config::WindowSettings& settings, const url::ParsedUrl& url) {
  WindowSpec spec;
  spec.label = settings.label;
  spec.title = settings.title;
  spec.url = url.href();
  spec.width = static_cast<int>(settings.width);
  spec.height = static_cast<int>(settings.height);
  if (settings.min_width)
    spec.min_width = static_cast<int>(*settings.min_width);
  if (settings.min_height)
    spec.min_height = static_cast<int>(*settings.min_height);
  spec.visible = settings.visible;
  spec.resizable = settings.resizable;
  spec.decorated = settings.decorated;
  spec.centred = settings.centred;
  spec.drag_drop = settings.drag_drop_enabled;
  return spec;
}

}  // namespace

// The wake-up callback reads parts_ through `this`, which works because parts_ is declared before
// ui_queue_: it is built earlier and destroyed later. The thread id is provisional until run()
// sets it.
AppCore::AppCore(AppParts parts, config::AppContext context)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      ui_thread_(std::this_thread::get_id()),
      ui_queue_([this] { parts_.backend->schedule_wakeup(); }),
      delivery_function_("__scrivan_deliver_" + random_hex(8)) {}

// Returns null for an unknown type. The pointer is untyped, so a caller must cast it to the same
// type whose index it asked for.
std::shared_ptr<void> AppCore::find_state(std::type_index type) const {
  // The assembled state never changes once the core exists, so only later additions need the
  // lock.
  if (const auto found = parts_.shared_state.find(type); found != parts_.shared_state.end())
    return found->second;
  std::lock_guard lock(mutex_);
  const auto added = running_state_.find(type);
  return added == running_state_.end() ? nullptr : added->second;
}

// The first value of a type wins: one present from assembly is checked without the lock, and when
// two threads add the same type at once, try_emplace lets one in and the other gets false.
bool AppCore::add_running_state(std::type_index type, std::shared_ptr<void> value) {
  if (parts_.shared_state.contains(type))
    return false;
  std::lock_guard lock(mutex_);
  return running_state_.try_emplace(type, std::move(value)).second;
}

BackendAppInfo AppCore::app_info() const {
  const auto& configuration = context_.configuration;
  BackendAppInfo info;
  info.identifier = configuration.identifier;
  info.display_name = configuration.display_name.value_or(std::string(default_display_name));
  info.version = configuration.version_text.value_or(std::string());
  info.service_host = std::string(configuration.build_settings.frontend_location.host());
  // Single-instance behaviour has no setting of its own here: it is on exactly when that
  // facility's state is registered.
  info.single_instance = find_state(typeid(SingleInstanceFacility)) != nullptr;
  info.runtime_folder = private_runtime_folder(configuration.identifier);
  return info;
}

Result<int> AppCore::run() {
  // on_ui_thread() compares against this id, so it must name the thread running the loop even if
  // the core was constructed on another one.
  ui_thread_ = std::this_thread::get_id();
  auto result = parts_.backend->run(*this, app_info());
  // Stays false when a window could not be created, so stop() is not called on facilities that
  // never had start().
  if (facilities_started_) {
    const auto app = handle();
    for (const auto& facility : parts_.facilities)
      facility->stop(app);
  }
  // Comes after the facilities have stopped, so their stop() can still find objects in the tables.
  resources_.clear();
  ui_queue_.close();
  // A window that could not be created makes run() fail with its text. A failed setup hook does
  // not set this, so then the backend's own result is returned.
  if (start_error_)
    return std::unexpected(*start_error_);
  return result;
}

// Stops at the first window that fails and returns its error; windows created before it stay in
// windows_.
Result<void> AppCore::create_configured_windows() {
  const auto& configuration = context_.configuration;
  page_scripts_.clear();
  for (const auto& facility : parts_.facilities) {
    if (auto script = facility->page_script(); !script.empty())
      page_scripts_.push_back(std::move(script));
  }
  for (const auto& settings : configuration.app_section.windows) {
    if (!settings.created_at_start)
      continue;
    auto url = config::resolve_window_url(settings, configuration.build_settings);
    if (!url)
      return std::unexpected(url.error());
    auto spec = window_spec(settings, *url);
    spec.icon = context_window_icon(handle());
    // The bridge's scripts must come first: page_message() gives the call key to the first hello
    // of a document, so a script running earlier could claim it.
    spec.document_start_scripts = document_start_scripts(spec.label, delivery_function_);
    // The facilities' scripts run after the bridge's, in order.
    spec.document_start_scripts.insert(spec.document_start_scripts.end(), page_scripts_.begin(),
                                       page_scripts_.end());
    window_urls_.insert_or_assign(spec.label, spec.url);
    spec.devtools = parts_.backend->window_platform().devtools_available();
    if (auto created = parts_.backend->create_window(spec); !created)
      return created;
    // Locked only after create_window() returns. The event methods take the same non-recursive
    // mutex, so holding it across the call would deadlock if the backend raised an event from
    // inside.
    std::lock_guard lock(mutex_);
    windows_.push_back(settings.label);
  }
  return {};
}

void AppCore::loop_started() {
  if (auto created = create_configured_windows(); !created) {
    start_error_ = created.error();
    parts_.backend->quit(1);
    return;
  }
  const auto app = handle();
  for (const auto& facility : parts_.facilities)
    facility->start(app);
  // Set before the setup hook runs, so that run() also stops the facilities when the hook fails.
  facilities_started_ = true;
  if (!parts_.setup_hook)
    return;
  if (auto setup = parts_.setup_hook(app); !setup) {
    const auto line =
        fill("Failed to setup app: error encountered during setup hook: {}\n", {setup.error()});
    std::fputs(line.c_str(), stderr);
    std::vector<std::string> labels;
    {
      // The labels are swapped out so that destroy_window() runs without the lock, which
      // window_destroyed() needs. From here on has_window() is false for all of them.
      std::lock_guard lock(mutex_);
      labels.swap(windows_);
    }
    for (const auto& label : labels)
      parts_.backend->destroy_window(label);
    parts_.backend->quit(1);
  }
}

bool AppCore::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return std::find(windows_.begin(), windows_.end(), label) != windows_.end();
}

std::vector<std::string> AppCore::window_labels() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

void AppCore::add_menu_handler(MenuHandler handler) {
  std::lock_guard lock(mutex_);
  menu_handlers_.push_back(std::move(handler));
}

// The label is not checked against windows_; the list lasts until window_destroyed() erases it.
void AppCore::add_window_event_handler(std::string_view label, WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_event_handlers_[std::string(label)].push_back(std::move(handler));
}

void AppCore::add_tray_icon(std::string id) {
  std::lock_guard lock(mutex_);
  tray_icons_.insert(std::move(id));
}

bool AppCore::has_tray_icon(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return tray_icons_.contains(id);
}

// A failed delivery is ignored so that the remaining windows still get theirs.
void AppCore::deliver_events(const std::vector<EventDelivery>& deliveries) {
  const auto app = handle();
  for (const auto& delivery : deliveries) {
    // An event over the limits is not delivered; emit_page_event refuses it before this.
    if (auto script = delivery_script(delivery_function_, delivery.handler, delivery.event))
      (void)evaluate_page_script(WebWindow(app, delivery.window_label), *script);
  }
}

void AppCore::document_committed(std::string_view window_label, std::string_view url) {
  auto& document = documents_[std::string(window_label)];
  // A document whose bridge never said hello has no key to retire.
  if (document.key_issued) {
    document.retired_keys.push_back(std::move(document.key));
    // A few are enough: only calls already on their way can carry an earlier document's key.
    constexpr std::size_t kept_keys = 8;
    // One key is added per commit, so erasing one is enough: with 8 kept, the next makes 9 and the
    // oldest, at the front, goes.
    if (document.retired_keys.size() > kept_keys)
      document.retired_keys.erase(document.retired_keys.begin());
  }
  // The counter is shared by all windows and never reset, so a window created again under an old
  // label cannot match an answer meant for its predecessor.
  document.generation = next_generation_++;
  document.url = url;
  document.caller = caller_origin(*this, url);
  // The key may have been moved from above, which leaves its content unspecified; clearing makes
  // it empty for certain.
  document.key.clear();
  document.key_issued = false;
}

// Tracks failed loads under the lock, then resets the page's state on a commit, and calls the hook
// last with the lock released. The hook hears of started and finished loads only, and not of an
// address that does not parse.
void AppCore::page_load(std::string_view window_label, std::string_view url, PageLoadStage stage) {
  std::optional<PageLoadInfo::Stage> reported;
  {
    std::lock_guard lock(mutex_);
    const std::string label(window_label);
    switch (stage) {
      case PageLoadStage::Started:
        failed_loads_.erase(label);
        reported = PageLoadInfo::Stage::LoadStarted;
        break;
      case PageLoadStage::Committed:
        break;
      // Started, Failed, Finished: the label is inserted here, the erase under Finished returns 1
      // and nothing is reported. Without a failure the erase returns 0 and LoadFinished is
      // reported.
      case PageLoadStage::Failed:
        failed_loads_.insert(label);
        break;
      case PageLoadStage::Finished:
        // A failed load also ends with "finished"; it is no finished load of that page.
        if (failed_loads_.erase(label) == 0)
          reported = PageLoadInfo::Stage::LoadFinished;
        break;
    }
  }
  // The new document must not inherit the old one's event listeners or page resources. The
  // window's own resources stay, since only the page's table is dropped.
  if (stage == PageLoadStage::Committed) {
    document_committed(window_label, url);
    event_hub_.forget_window(window_label);
    resources_.forget_page(window_label);
  }
  if (!reported || !parts_.page_load_hook)
    return;
  auto parsed = url::parse_url(url);
  if (!parsed)
    return;
  parts_.page_load_hook(WebWindow(handle(), std::string(window_label)),
                        PageLoadInfo{std::move(*parsed), *reported});
}

void AppCore::page_message(std::string_view window_label, std::string_view message,
                           std::unique_ptr<PageReply> reply) {
  const auto found = documents_.find(window_label);
  if (found == documents_.end()) {
    // Nothing committed yet: no document of this window has a key to present.
    if (message == R"({"hello":true})")
      reply->resolve("");
    else
      std::fputs(key_mismatch_line.data(), stderr);
    return;
  }
  auto& document = found->second;
  auto wire = read_page_message(message, document.key);
  switch (wire.verdict) {
    case WireVerdict::Hello:
      // The bridge posts its hello before any page script of its document runs, so the first
      // one after a commit is the bridge's; any later one gets no key.
      if (document.key_issued) {
        reply->resolve("");
      } else {
        document.key_issued = true;
        document.key = random_hex(call_key_digits / 2);
        reply->resolve(document.key);
      }
      return;
    case WireVerdict::KeyMismatch:
      // A call sent just before a navigation can arrive after it with the earlier key. It is
      // dropped without a log line; a key matching none of the retired ones is logged.
      if (std::ranges::none_of(document.retired_keys, [&](const std::string& key) {
            return message_carries_key(message, key);
          }))
        std::fputs(key_mismatch_line.data(), stderr);
      return;
    case WireVerdict::Rejected:
      reply->reject(wire.rejection);
      return;
    case WireVerdict::Call:
      run_page_call(window_label, document, std::move(wire.call), std::move(reply));
      return;
  }
}

void AppCore::run_page_call(std::string_view window_label, const PageDocument& document,
                            PageCall call, std::unique_ptr<PageReply> reply) {
  const auto app = handle();
  // Holds the label and generation, not the document, which may be replaced or erased before the
  // answer comes. The reply is shared because both the responder and the task it posts hold it.
  auto responder = [app, label = std::string(window_label), generation = document.generation,
                    shared_reply =
                        std::shared_ptr<PageReply>(std::move(reply))](Result<CommandValue> answer) {
    auto& core = app.core();
    if (core.on_ui_thread()) {
      core.send_answer(label, generation, *shared_reply, answer);
      return;
    }
    (void)core.ui_queue().post([app, label, generation, shared_reply, answer = std::move(answer)] {
      app.core().send_answer(label, generation, *shared_reply, answer);
    });
  };
  CommandCall command(app, std::move(call.command), std::move(call.arguments),
                      std::string(window_label), std::string(window_label), std::move(responder));
  if (call.body)
    command.set_body(std::move(*call.body));
  if (!call.headers.empty())
    command.set_headers(std::move(call.headers));
  // The command may change the window's documents; the check keeps its own copy of the caller.
  const auto caller = document.caller;
  route_page_call(*this, std::move(command), caller);
}

std::string AppCore::document_url(std::string_view window_label) const {
  const auto found = documents_.find(window_label);
  return found == documents_.end() ? std::string() : found->second.url;
}

// A call sent by generation 4 and answered after a reload finds a higher number, and its reply is
// left untouched. An answer that cannot be turned into text is sent as a rejection.
void AppCore::send_answer(std::string_view window_label, std::uint64_t generation, PageReply& reply,
                          const Result<CommandValue>& answer) {
  const auto found = documents_.find(window_label);
  if (found == documents_.end() || found->second.generation != generation)
    return;
  if (!answer) {
    reply.reject(answer.error());
    return;
  }
  auto text = answer_text(*answer);
  if (text)
    reply.resolve(*text);
  else
    reply.reject(text.error());
}

void AppCore::web_process_ended(std::string_view window_label, std::string_view reason) {
  const auto line =
      fill("Web process of window {} ended ({}); loading its page again\n", {window_label, reason});
  std::fputs(line.c_str(), stderr);
  // An installed hook takes over recovery entirely; nothing is reloaded here after it.
  if (parts_.web_process_ended_hook) {
    parts_.web_process_ended_hook(WebWindow(handle(), std::string(window_label)));
    return;
  }
  // This is the address the window was created with, not the one it had navigated to since.
  const auto url = window_urls_.find(window_label);
  if (url != window_urls_.end())
    (void)parts_.backend->navigate(window_label, url->second);
}

// Grants the microphone alone, and only to a page whose scheme, host and port all equal those of
// the frontend location; the path plays no part.
bool AppCore::permission_request(std::string_view /*window_label*/, std::string_view page_url,
                                 PagePermission permission) {
  if (permission != PagePermission::Microphone)
    return false;
  const auto page = url::parse_url(page_url);
  if (!page)
    return false;
  const auto& service = context_.configuration.build_settings.frontend_location;
  return page->scheme() == service.scheme() && page->has_host() && page->host() == service.host() &&
         page->port() == service.port();
}

void AppCore::menu_selected(std::string_view id) {
  std::vector<MenuHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    // Copied so that a handler may call add_menu_handler() without deadlocking; one added that way
    // first hears the next selection.
    handlers = menu_handlers_;
  }
  const auto app = handle();
  for (const auto& handler : handlers)
    handler(app, id);
}

void AppCore::quit_requested() {
  exit_application(handle(), 0);
}

void AppCore::window_event(std::string_view window_label, WindowEventInfo& info) {
  std::vector<WindowEventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    if (auto found = window_event_handlers_.find(window_label);
        found != window_event_handlers_.end())
      handlers = found->second;
  }
  const WebWindow window(handle(), std::string(window_label));
  // All handlers get the same info in the order they were added, so a cancel_close() by one is
  // seen by those after it.
  for (const auto& handler : handlers)
    handler(window, info);
}

void AppCore::window_destroyed(std::string_view window_label) {
  {
    std::lock_guard lock(mutex_);
    std::erase(windows_, window_label);
    window_event_handlers_.erase(std::string(window_label));
    failed_loads_.erase(std::string(window_label));
  }
  // With the document gone, send_answer() drops answers to calls still running for this window.
  documents_.erase(std::string(window_label));
  event_hub_.forget_window(window_label);
  resources_.forget_window(window_label);
}

void AppCore::second_instance(std::vector<std::string> arguments,
                              std::filesystem::path working_folder) {
  auto facility =
      std::static_pointer_cast<SingleInstanceFacility>(find_state(typeid(SingleInstanceFacility)));
  if (!facility)
    return;
  // Runs on a worker so that the facility's callback does not hold up the UI thread; the lambda is
  // mutable because it moves its captured arguments on.
  workers_.spawn([facility, app = handle(), arguments = std::move(arguments),
                  working_folder = std::move(working_folder)]() mutable {
    facility->second_launch(app, std::move(arguments), std::move(working_folder));
  });
}

void AppCore::key_chord(std::uint32_t chord_id, KeyChordState state) {
  auto facility = std::static_pointer_cast<HotKeyFacility>(find_state(typeid(HotKeyFacility)));
  if (facility)
    facility->chord_fired(handle(), chord_id, state);
}

}  // namespace scrivan::framework::detail

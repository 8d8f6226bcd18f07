/*
 * Plays the desktop backend in memory, so that tests can drive the framework without a window
 * system. Requests from the framework are written into maps and lists, while the methods called by
 * a test pass events to the framework through events_, which run() sets, so a scenario belongs
 * inside run(). A page call goes from send_call through ensure_document, which obtains the key of
 * the page, to deliver_page_message; the FakeReply stores the outcome under the message number,
 * where reply_to and value_of find it. A failure text set beforehand makes one matching request
 * fail and is then used up. The lists of opened URLs, started programs and emitted events are
 * guarded by any_thread_mutex_.
 */
#include "framework/testing/fake_backend.hpp"

#include "page_bridge.hpp"

namespace scrivan::framework::testing {
namespace {

// The argument text of a script of the form "<prefix>...);", or nothing for any other script.
std::optional<std::string_view> call_arguments(std::string_view script, std::string_view prefix) {
  // With the prefix "window['f'](" the script "window['f'](7, {});" gives "7, {}". The result is a
  // view into the caller's script, so it must not outlive that text.
  if (!script.starts_with(prefix) || !script.ends_with(");"))
    return std::nullopt;
  script.remove_prefix(prefix.size());
  script.remove_suffix(2);
  return script;
}

std::string_view request_name(WindowRequest request) {
  switch (request) {
    case WindowRequest::Unminimize:
      return "unminimize";
    case WindowRequest::Show:
      return "show";
    case WindowRequest::Focus:
      return "focus";
    case WindowRequest::Hide:
      return "hide";
  }
  // Reached for a value outside the four enumerators; the switch has no default.
  return "?";
}

// Turns a prepared failure text into an error once. An empty optional gives success, so callers
// test !failed and return early, before they record anything.
Result<void> take_failure(std::optional<std::string>& failure) {
  if (!failure)
    return {};
  auto error = std::move(*failure);
  // Moving out of the string leaves the optional engaged, so without the reset the next request
  // would fail too, with a moved-from text.
  failure.reset();
  return std::unexpected(std::move(error));
}

}  // namespace

// Goes through events_, so run() must have stored it first; the same holds for the other methods
// that forward to events_.
ApplicationHandle FakeBackend::application() {
  return events_->application();
}

void FakeBackend::run_posted_tasks() {
  events_->run_posted_tasks();
}

// Records the reply to one message under its number.
class FakeReply final : public PageReply {
 public:
  // Keeps a reference to the backend's reply map, so a reply that the framework holds on to must
  // not be used after the backend is gone.
  FakeReply(std::map<std::uint64_t, FakeBackend::Reply>& replies, std::uint64_t message)
      : replies_(replies), message_(message) {}
  void resolve(std::string_view text) override {
    // If a message is answered twice, the later answer replaces the earlier one.
    replies_.insert_or_assign(message_, FakeBackend::Reply{true, std::string(text)});
  }
  void reject(std::string_view text) override {
    replies_.insert_or_assign(message_, FakeBackend::Reply{false, std::string(text)});
  }

 private:
  std::map<std::uint64_t, FakeBackend::Reply>& replies_;
  std::uint64_t message_;
};

std::uint64_t FakeBackend::deliver_page_message(std::string_view window_label,
                                                std::string_view message) {
  // The number is taken before the message is handed over, because the framework may answer during
  // the call or send further messages from it.
  const auto number = next_message_++;
  events_->page_message(window_label, message, std::make_unique<FakeReply>(replies_, number));
  return number;
}

// Empty means that no answer has arrived yet; a rejected message does have a reply, with resolved
// set to false.
std::optional<FakeBackend::Reply> FakeBackend::reply_to(std::uint64_t message) const {
  const auto found = replies_.find(message);
  if (found == replies_.end())
    return std::nullopt;
  return found->second;
}

void FakeBackend::deliver_page_load(std::string_view window_label, std::string_view url,
                                    PageLoadStage stage) {
  // A commit starts a new document with an empty key, even for the same URL, so the next call from
  // the page has to ask for its key again. The record is in place before the framework hears of
  // the load.
  if (stage == PageLoadStage::Committed)
    documents_.insert_or_assign(std::string(window_label),
                                FakeDocument{std::string(url), {}, true});
  events_->page_load(window_label, url, stage);
}

void FakeBackend::commit_document(std::string_view window_label, std::string_view url) {
  deliver_page_load(window_label, url, PageLoadStage::Committed);
}

void FakeBackend::end_web_process(std::string_view window_label, std::string_view reason) {
  events_->web_process_ended(window_label, reason);
}

bool FakeBackend::request_permission(std::string_view window_label, std::string_view page_url,
                                     PagePermission permission) {
  return events_->permission_request(window_label, page_url, permission);
}

void FakeBackend::select_menu(std::string_view id) {
  events_->menu_selected(id);
}

void FakeBackend::choose_quit() {
  events_->quit_requested();
}

// The framework's handler decides by writing close_policy into info, which it receives by
// reference. With Allow the window is destroyed at once, so window_destroyed has been delivered by
// the time this returns.
ClosePolicy FakeBackend::request_close(std::string_view window_label) {
  WindowEventInfo info{CloseRequested{}};
  events_->window_event(window_label, info);
  if (info.close_policy == ClosePolicy::Allow)
    destroy_window(window_label);
  return info.close_policy;
}

void FakeBackend::deliver_window_event(std::string_view window_label, WindowEventInfo& info) {
  events_->window_event(window_label, info);
}

void FakeBackend::launch_again(std::vector<std::string> arguments,
                               std::filesystem::path working_folder) {
  events_->second_instance(std::move(arguments), std::move(working_folder));
}

// Changes the recorded state without sending a window event; an unknown label is ignored.
void FakeBackend::set_focused(std::string_view window_label, bool focused) {
  if (auto* found = window(window_label))
    found->focused = focused;
}

// Passes on the id and state without checking that the chord was registered.
void FakeBackend::fire_key_chord(const KeyChord& chord, KeyChordState state) {
  events_->key_chord(chord.id, state);
}

// Also finds destroyed windows, whose records remain with exists set to false. Code that needs a
// live window uses existing_window.
FakeWindow* FakeBackend::window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

FakeTrayIcon* FakeBackend::tray_icon(std::string_view id) {
  const auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : &found->second;
}

// Runs the whole application on the calling thread: the start event, the tasks it posted, the
// scenario, then the tasks the scenario posted. There is no waiting loop, so a task posted after
// the last drain is not run here.
Result<int> FakeBackend::run(BackendEvents& events, const BackendAppInfo& info) {
  events_ = &events;
  app_info_ = info;
  // Stands for a second launch that hands over to the running instance: it ends with 0, and
  // neither loop_started nor the scenario is called.
  if (other_instance_running_ && info.single_instance)
    return 0;
  loop_started_ = true;
  events.loop_started();
  events.run_posted_tasks();
  // A quit during start-up has already set the exit code, and then the scenario is skipped.
  if (scenario_ && !exit_code_)
    scenario_(*this);
  events.run_posted_tasks();
  return exit_code_.value_or(0);
}

// The first exit code wins: after quit(3) and quit(0), run returns 3. The call interrupts nothing;
// a scenario that is under way continues to its end.
void FakeBackend::quit(int exit_code) {
  if (!exit_code_)
    exit_code_ = exit_code;
}

// Counts the request but runs nothing; posted tasks wait until run_posted_tasks is called.
void FakeBackend::schedule_wakeup() {
  ++wakeups_;
}

Result<void> FakeBackend::create_window(const WindowSpec& spec) {
  // Checked first, so that a failed creation leaves no window, label or status behind.
  if (auto failed = take_failure(fail_create_window); !failed)
    return failed;
  FakeWindow created;
  created.spec = spec;
  created.visible = spec.visible;
  created.url = spec.url;
  // A label used again replaces the old record, with its scripts and its exists flag, while
  // created_ gains one entry per creation.
  windows_.insert_or_assign(spec.label, std::move(created));
  created_.push_back(spec.label);
  WindowStatus status;
  status.title = spec.title;
  // The fake has no title bar or borders, so a window of 800 by 600 reports that size for all
  // three.
  status.inner_size = status.outer_size = status.webview_size = {
      static_cast<std::uint32_t>(spec.width), static_cast<std::uint32_t>(spec.height)};
  status.resizable = spec.resizable;
  status.decorated = spec.decorated;
  status.visible = spec.visible;
  window_platform_.windows.insert_or_assign(spec.label, status);
  return {};
}

void FakeBackend::destroy_window(std::string_view label) {
  auto* found = window(label);
  if (found == nullptr || !found->exists)
    return;
  // Cleared before the event, so a handler that destroys the same window again returns at the
  // check above and window_destroyed is not sent twice. The record stays, so its scripts can still
  // be read.
  found->exists = false;
  events_->window_destroyed(label);
}

Result<FakeWindow*> FakeBackend::existing_window(std::string_view label) {
  auto* found = window(label);
  if (found == nullptr || !found->exists)
    return std::unexpected("no window " + std::string(label));
  return found;
}

// Both lists grow together: the thread at an index is the one that made the request at the same
// index.
void FakeBackend::log(std::string entry) {
  request_log_.push_back(std::move(entry));
  request_threads_.push_back(std::this_thread::get_id());
}

Result<void> FakeBackend::window_request(std::string_view label, WindowRequest request) {
  auto found = existing_window(label);
  if (!found)
    return std::unexpected(found.error());
  switch (request) {
    case WindowRequest::Unminimize:
      (*found)->minimized = false;
      break;
    case WindowRequest::Show:
      (*found)->visible = true;
      break;
    case WindowRequest::Focus:
      (*found)->focused = true;
      break;
    // Hiding also takes the focus away, whereas Show leaves the focus as it was.
    case WindowRequest::Hide:
      (*found)->visible = false;
      (*found)->focused = false;
      break;
  }
  // Reached only for an existing window, so refused requests are absent from the log. Showing
  // "main" is logged as "main show".
  log(std::string(label) + " " + std::string(request_name(request)));
  return {};
}

// Changes the window's URL but commits no document. The next page call without an explicit URL
// sees that the committed document differs and commits the new page then.
Result<void> FakeBackend::navigate(std::string_view label, std::string_view url) {
  auto found = existing_window(label);
  if (!found)
    return std::unexpected(found.error());
  (*found)->url = url;
  log(std::string(label) + " navigate " + std::string(url));
  return {};
}

Result<void> FakeBackend::evaluate_script(std::string_view label, std::string_view script) {
  auto found = existing_window(label);
  if (!found)
    return std::unexpected(found.error());
  (*found)->scripts.emplace_back(script);
  // The script is stored, not executed; delivered_events later reads the event deliveries out of
  // these stored texts.
  log(std::string(label) + " script " + std::string(script));
  return {};
}

Result<bool> FakeBackend::is_focused(std::string_view label) {
  auto found = existing_window(label);
  if (!found)
    return std::unexpected(found.error());
  return (*found)->focused;
}

Result<void> FakeBackend::set_menu_bar(const AppMenu& menu) {
  if (auto failed = take_failure(fail_menu_bar); !failed)
    return failed;
  menu_bar_ = menu;
  return {};
}

Result<void> FakeBackend::create_tray_icon(const TrayIconSetup& setup) {
  if (auto failed = take_failure(fail_tray_icon); !failed)
    return failed;
  // Setting up an icon under an existing id starts afresh, without a title and with an empty title
  // history.
  trays_.insert_or_assign(setup.id, FakeTrayIcon{setup, std::nullopt, {}});
  return {};
}

Result<void> FakeBackend::set_tray_title(std::string_view id, std::optional<std::string> title) {
  if (auto failed = take_failure(fail_tray_title); !failed)
    return failed;
  auto* tray = tray_icon(id);
  if (tray == nullptr)
    return std::unexpected("no tray icon " + std::string(id));
  // The copy has to come before the move in the next line, or the icon would be left with a
  // moved-from title.
  tray->title = title;
  tray->title_history.push_back(std::move(title));
  return {};
}

Result<void> FakeBackend::open_url_detached(std::string_view url) {
  std::lock_guard lock(any_thread_mutex_);
  // The failure is shared with start_program_detached: whichever of the two is called first uses
  // it up. It is taken under the lock because both may be called from any thread.
  if (auto failed = take_failure(fail_open_url); !failed)
    return failed;
  opened_urls_.emplace_back(url);
  return {};
}

Result<void> FakeBackend::start_program_detached(const std::vector<std::string>& argv) {
  std::lock_guard lock(any_thread_mutex_);
  if (auto failed = take_failure(fail_open_url); !failed)
    return failed;
  started_programs_.push_back(argv);
  return {};
}

std::vector<std::vector<std::string>> FakeBackend::started_programs() const {
  std::lock_guard lock(any_thread_mutex_);
  // Returns a copy made under the lock, so the caller can read it while other threads add
  // programs.
  return started_programs_;
}

Result<WindowStatus> FakeWindowPlatform::window_status(std::string_view label) {
  const auto found = windows.find(label);
  if (found == windows.end())
    return std::unexpected("no window " + std::string(label));
  return found->second;
}

Result<void> FakeWindowPlatform::toggle_maximize(std::string_view label) {
  const auto found = windows.find(label);
  if (found == windows.end())
    return std::unexpected("no window " + std::string(label));
  // A window of fixed size reports success and stays as it is.
  if (found->second.resizable)
    found->second.maximized = !found->second.maximized;
  return {};
}

Result<void> FakeWindowPlatform::toggle_devtools(std::string_view label) {
  if (!devtools)
    return std::unexpected(std::string("the web inspector is not enabled in this build"));
  if (!windows.contains(label))
    return std::unexpected("no window " + std::string(label));
  // The erase doubles as the test for presence: the first call for "main" removes nothing and adds
  // it, the second removes it again.
  if (std::erase(inspected, label) == 0)
    inspected.emplace_back(label);
  return {};
}

Result<void> FakeMenuPlatform::popup_menu(std::string_view window_label, const AppMenu& menu,
                                          std::optional<PhysicalPosition> at) {
  popups.push_back({std::string(window_label), menu, at});
  return {};
}

Result<void> FakeMenuPlatform::apply_tray(const TrayState& state) {
  if (auto failed = take_failure(fail_tray); !failed)
    return failed;
  trays.insert_or_assign(state.id, state);
  return {};
}

Result<void> FakeMenuPlatform::remove_tray(std::string_view id) {
  const auto found = trays.find(id);
  if (found == trays.end())
    return std::unexpected("no tray icon with the id " + std::string(id));
  trays.erase(found);
  removed_trays.emplace_back(id);
  return {};
}

// Answers at once when an answer is queued; otherwise the callback is kept until answer_message is
// called.
void FakeDialogPlatform::show_message(const MessageDialogSpec& spec,
                                      std::function<void(std::string)> answer) {
  shown_messages.push_back(spec);
  if (message_answers.empty()) {
    open_messages_.push_back(std::move(answer));
    return;
  }
  auto given = std::move(message_answers.front());
  // The answer leaves the queue before the callback runs, so a callback that opens another message
  // gets the next answer rather than the same one.
  message_answers.pop_front();
  answer(std::move(given));
}

void FakeDialogPlatform::show_file_dialog(
    const FileDialogSpec& spec,
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> answer) {
  shown_file_dialogs.push_back(spec);
  // Works as show_message does. A queued answer may itself be an empty optional, which is passed
  // on as the answer and differs from an empty queue.
  if (file_answers.empty()) {
    open_files_.push_back(std::move(answer));
    return;
  }
  auto given = std::move(file_answers.front());
  file_answers.pop_front();
  answer(std::move(given));
}

// Answers the message that has been open longest, and returns false when none is open. The
// callback is removed before it is called, so it may open or answer further messages.
bool FakeDialogPlatform::answer_message(std::string answer) {
  if (open_messages_.empty())
    return false;
  auto callback = std::move(open_messages_.front());
  open_messages_.pop_front();
  callback(std::move(answer));
  return true;
}

bool FakeDialogPlatform::answer_file_dialog(
    std::optional<std::vector<std::filesystem::path>> paths) {
  if (open_files_.empty())
    return false;
  auto callback = std::move(open_files_.front());
  open_files_.pop_front();
  callback(std::move(paths));
  return true;
}

Result<void> FakeNotificationPlatform::show(const NotificationSpec& spec) {
  if (auto failed = take_failure(fail); !failed)
    return failed;
  shown.push_back(spec);
  return {};
}

Result<void> FakeBackend::show_notification(std::string_view title, std::string_view body) {
  if (auto failed = take_failure(fail_notification); !failed)
    return failed;
  notifications_.push_back({std::string(title), std::string(body)});
  return {};
}

Result<void> FakeBackend::register_key_chord(const KeyChord& chord) {
  // The entry is not used up, unlike the one-time failures, so a taken chord is refused on each
  // attempt with the same text.
  if (const auto taken = taken_key_chords.find(chord.id); taken != taken_key_chords.end())
    return std::unexpected(taken->second);
  key_chords_.push_back(chord);
  return {};
}

std::vector<std::string> FakeBackend::opened_urls() const {
  std::lock_guard lock(any_thread_mutex_);
  return opened_urls_;
}

void FakeBackend::page_event_emitted(std::string_view event, const Json& payload) {
  std::lock_guard lock(any_thread_mutex_);
  emitted_.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, Json>> FakeBackend::emitted_events() const {
  std::lock_guard lock(any_thread_mutex_);
  return emitted_;
}

// The bridge script is the only place the framework puts the name of its delivery function; the
// fake reads it from there.
std::string FakeBackend::delivery_function(std::string_view window_label) {
  const auto* found = window(window_label);
  if (found == nullptr || found->spec.document_start_scripts.empty())
    return {};
  const std::string& script = found->spec.document_start_scripts.front();
  constexpr std::string_view marker = "defineProperty(window, '";
  // From "defineProperty(window, 'deliver'" this yields "deliver". The result is empty if the
  // window, its first start script or the marker is absent.
  const auto at = script.find(marker);
  if (at == std::string::npos)
    return {};
  const auto start = at + marker.size();
  return script.substr(start, script.find('\'', start) - start);
}

// A call comes from the document committed last; a call from another page first commits that
// page, whose bridge then asks for its key as the real one does.
void FakeBackend::ensure_document(std::string_view window_label, std::string_view main_frame_url) {
  const auto* shown = window(window_label);
  // An empty URL means the page the window shows now. For an unknown window it stays empty.
  const std::string page =
      main_frame_url.empty() && shown != nullptr ? shown->url : std::string(main_frame_url);
  auto document = documents_.find(window_label);
  if (document == documents_.end() || !document->second.committed || document->second.url != page) {
    commit_document(window_label, page);
    document = documents_.find(window_label);
  }
  // The key is asked for once per committed document. It is stored only if the framework answers
  // during the delivery itself; after a rejected or late answer it stays empty, the call goes out
  // with an empty key, and the next call asks again.
  if (!document->second.key.empty())
    return;
  const auto hello = deliver_page_message(window_label, R"({"hello":true})");
  if (const auto reply = reply_to(hello); reply && reply->resolved)
    document->second.key = reply->text;
}

std::string FakeBackend::document_key(std::string_view window_label) const {
  const auto found = documents_.find(window_label);
  return found == documents_.end() ? std::string() : found->second.key;
}

// The caller supplies everything that follows the key, starting with its closing quote, which lets
// a test send malformed calls under a genuine key.
std::uint64_t FakeBackend::send_call_text(std::string_view window_label, std::string_view after_key,
                                          std::string_view main_frame_url) {
  ensure_document(window_label, main_frame_url);
  return deliver_page_message(window_label,
                              R"({"key":")" + document_key(window_label) + std::string(after_key));
}

std::uint64_t FakeBackend::send_call(std::string_view window_label, std::string_view command,
                                     Json arguments, std::string_view main_frame_url) {
  // With the key "k1", the command "ping" and empty arguments, the message becomes
  // {"key":"k1","cmd":"ping","args":{}}. The command passes through Json so that quotes in it are
  // escaped.
  const std::string after_key =
      R"(","cmd":)" + Json(command).dump() + R"(,"args":)" + arguments.dump() + "}";
  return send_call_text(window_label, after_key, main_frame_url);
}

// Three outcomes: empty while unanswered, an error holding the rejection text, or the decoded
// value.
std::optional<Result<CommandValue>> FakeBackend::value_of(std::uint64_t id) const {
  const auto reply = reply_to(id);
  if (!reply)
    return std::nullopt;
  if (!reply->resolved)
    return Result<CommandValue>(std::unexpected(reply->text));
  std::string_view text = reply->text;
  // The first character of a resolved text tells its form: "b" means base64, so "baGk=" becomes
  // the bytes of "hi", and other texts are parsed as JSON after that character. The emptiness
  // checks keep front() and remove_prefix(1) within the text.
  const char kind = text.empty() ? '?' : text.front();
  text.remove_prefix(text.empty() ? 0 : 1);
  if (kind == 'b') {
    auto bytes = detail::base64_decode(text);
    return Result<CommandValue>(CommandValue(bytes.value_or(Bytes{})));
  }
  return Result<CommandValue>(CommandValue(Json::parse(text)));
}

std::optional<Result<Json>> FakeBackend::answer_of(std::string_view window_label,
                                                   std::uint64_t id) {
  // An unknown window gives no answer; a destroyed one still does, since its record is kept.
  if (window(window_label) == nullptr)
    return std::nullopt;
  auto value = value_of(id);
  if (!value)
    return std::nullopt;
  return json_answer(std::move(*value));
}

Result<Json> FakeBackend::invoke(std::string_view window_label, std::string_view command,
                                 Json arguments, std::string_view main_frame_url) {
  const auto id = send_call(window_label, command, std::move(arguments), main_frame_url);
  // Posted tasks are drained once, without waiting. A command that finishes later, for example on
  // another thread, therefore ends in the error below, and its test should use send_call and
  // answer_of.
  run_posted_tasks();
  if (auto answer = answer_of(window_label, id))
    return *answer;
  return std::unexpected(std::string("the call was not answered"));
}

std::vector<Json> FakeBackend::delivered_events(std::string_view window_label) {
  std::vector<Json> delivered;
  const auto* found = window(window_label);
  if (found == nullptr)
    return delivered;
  const std::string prefix = "window['" + delivery_function(window_label) + "'](";
  for (const auto& script : found->scripts) {
    auto rest = call_arguments(script, prefix);
    if (!rest)
      continue;
    // Split at the first separator, as the event may contain more: "7, {"a": [1, 2]}" gives the
    // handler 7 and the event {"a": [1, 2]}.
    const auto comma = rest->find(", ");
    delivered.push_back(Json{{"handler", Json::parse(rest->substr(0, comma))},
                             {"event", Json::parse(rest->substr(comma + 2))}});
  }
  return delivered;
}

}  // namespace scrivan::framework::testing

namespace scrivan::framework::testing {

void FakeBackend::show_confirmation(const ConfirmationDialog& dialog,
                                    std::function<void(bool)> answer) {
  confirmations_.push_back(dialog);
  // The preset answer is not used up, so it applies to later confirmations as well, unlike the
  // queued answers of FakeDialogPlatform.
  if (confirmation_answer) {
    answer(*confirmation_answer);
  } else {
    open_confirmations_.push_back(std::move(answer));
  }
}

// Answers the oldest open confirmation, taking it off the queue first so that its callback may
// show another one.
bool FakeBackend::answer_confirmation(bool choice) {
  if (open_confirmations_.empty())
    return false;
  auto answer = std::move(open_confirmations_.front());
  open_confirmations_.pop_front();
  answer(choice);
  return true;
}

}  // namespace scrivan::framework::testing

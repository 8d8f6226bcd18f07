#include "framework/testing/fake_backend.hpp"

namespace scrivan::framework::testing {
namespace {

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
  return "?";
}

Result<void> take_failure(std::optional<std::string>& failure) {
  if (!failure)
    return {};
  auto error = std::move(*failure);
  failure.reset();
  return std::unexpected(std::move(error));
}

}  // namespace

ApplicationHandle FakeBackend::application() {
  return events_->application();
}

void FakeBackend::run_posted_tasks() {
  events_->run_posted_tasks();
}

void FakeBackend::deliver_page_message(std::string_view window_label,
                                       std::string_view main_frame_url, std::string_view message) {
  events_->page_message(window_label, main_frame_url, message);
}

void FakeBackend::deliver_page_load(std::string_view window_label, std::string_view url,
                                    PageLoadStage stage) {
  events_->page_load(window_label, url, stage);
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

void FakeBackend::set_focused(std::string_view window_label, bool focused) {
  if (auto* found = window(window_label))
    found->focused = focused;
}

FakeWindow* FakeBackend::window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

FakeTrayIcon* FakeBackend::tray_icon(std::string_view id) {
  const auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : &found->second;
}

Result<int> FakeBackend::run(BackendEvents& events, const BackendAppInfo& info) {
  events_ = &events;
  app_info_ = info;
  if (other_instance_running_ && info.single_instance)
    return 0;
  loop_started_ = true;
  events.loop_started();
  events.run_posted_tasks();
  if (scenario_ && !exit_code_)
    scenario_(*this);
  events.run_posted_tasks();
  return exit_code_.value_or(0);
}

void FakeBackend::quit(int exit_code) {
  if (!exit_code_)
    exit_code_ = exit_code;
}

void FakeBackend::schedule_wakeup() {
  ++wakeups_;
}

Result<void> FakeBackend::create_window(const WindowSpec& spec) {
  if (auto failed = take_failure(fail_create_window); !failed)
    return failed;
  FakeWindow created;
  created.spec = spec;
  created.visible = spec.visible;
  created.url = spec.url;
  windows_.insert_or_assign(spec.label, std::move(created));
  created_.push_back(spec.label);
  return {};
}

void FakeBackend::destroy_window(std::string_view label) {
  if (auto* found = window(label))
    found->exists = false;
}

Result<FakeWindow*> FakeBackend::existing_window(std::string_view label) {
  auto* found = window(label);
  if (found == nullptr || !found->exists)
    return std::unexpected("no window " + std::string(label));
  return found;
}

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
    case WindowRequest::Hide:
      (*found)->visible = false;
      (*found)->focused = false;
      break;
  }
  log(std::string(label) + " " + std::string(request_name(request)));
  return {};
}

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
  trays_.insert_or_assign(setup.id, FakeTrayIcon{setup, std::nullopt, {}});
  return {};
}

Result<void> FakeBackend::set_tray_title(std::string_view id, std::optional<std::string> title) {
  if (auto failed = take_failure(fail_tray_title); !failed)
    return failed;
  auto* tray = tray_icon(id);
  if (tray == nullptr)
    return std::unexpected("no tray icon " + std::string(id));
  tray->title = title;
  tray->title_history.push_back(std::move(title));
  return {};
}

Result<void> FakeBackend::open_url_detached(std::string_view url) {
  if (auto failed = take_failure(fail_open_url); !failed)
    return failed;
  opened_urls_.emplace_back(url);
  return {};
}

}  // namespace scrivan::framework::testing

/*
 * Collects an application's facilities, shared state and hooks in a builder, then hands them to
 * one AppCore and runs it. The builder works once: run_application moves the collected parts into
 * the core, so registration has to come first. The free functions further down act on the running
 * application through its handle and reach the backend, event hub, workers and context by way of
 * app.core(). Delivering page events and quitting belong to the UI thread, so a call from another
 * thread posts them to the UI queue instead.
 */
#include "framework/application.hpp"

#include <algorithm>
#include <cstdio>

#include "app_core.hpp"
#include "event_hub.hpp"
#include "facilities/builtin_facilities.hpp"
#include "facilities/page_menus.hpp"
#include "folders.hpp"
#include "framework/backend.hpp"
#include "framework/window.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {

struct ApplicationBuilder::Parts {
  detail::AppParts app;
  // Kept after the run so that what the backend recorded outlives run_application.
  std::shared_ptr<detail::AppCore> core;
};

ApplicationBuilder::ApplicationBuilder() : ApplicationBuilder(make_gtk_backend()) {}

ApplicationBuilder::ApplicationBuilder(std::unique_ptr<Backend> backend)
    : parts_(std::make_unique<Parts>()) {
  parts_->app.backend = std::move(backend);
}

namespace {

// After the application's own: a facility the application brings under the same page name
// takes the built-in one's place.
void add_builtin_facilities(detail::AppParts& parts) {
  auto builtins = detail::builtin_facilities();
  // try_emplace leaves an existing entry alone, so state the application registered under
  // PageMenuService wins over the built-in menus.
  parts.shared_state.try_emplace(std::type_index(typeid(detail::PageMenuService)),
                                 std::move(builtins.menus));
  auto& facilities = parts.facilities;
  for (auto& builtin : builtins.facilities) {
    // Compares page names with the list as it grows, so a built-in whose name is already present
    // is dropped.
    const bool taken = std::ranges::any_of(facilities, [&](const auto& facility) {
      return facility->page_name() == builtin->page_name();
    });
    if (!taken)
      facilities.push_back(std::move(builtin));
  }
}

}  // namespace

ApplicationBuilder::~ApplicationBuilder() = default;
ApplicationBuilder::ApplicationBuilder(ApplicationBuilder&&) noexcept = default;
ApplicationBuilder& ApplicationBuilder::operator=(ApplicationBuilder&&) noexcept = default;

void ApplicationBuilder::add_facility_object(std::shared_ptr<Facility> facility) {
  parts_->app.facilities.push_back(std::move(facility));
}

// The first value registered for a type stays; a later one for the same type is ignored without an
// error.
void ApplicationBuilder::add_shared_state(std::type_index type, std::shared_ptr<void> value) {
  parts_->app.shared_state.try_emplace(type, std::move(value));
}

ApplicationBuilder& ApplicationBuilder::set_command_dispatcher(CommandDispatcher dispatcher) {
  parts_->app.dispatcher = std::move(dispatcher);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_page_load_hook(PageLoadHook hook) {
  parts_->app.page_load_hook = std::move(hook);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_web_process_ended_hook(WebProcessEndedHook hook) {
  parts_->app.web_process_ended_hook = std::move(hook);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_setup_hook(SetupHook hook) {
  parts_->app.setup_hook = std::move(hook);
  return *this;
}

Result<int> ApplicationBuilder::run_application(config::AppContext context) {
  if (parts_->core || !parts_->app.backend)
    return std::unexpected(std::string("the application has already run"));
  add_builtin_facilities(parts_->app);
  // The core is stored before run() starts and kept afterwards, which is what makes the check
  // above refuse another run. Built-ins have to be added before this move, since it hands
  // parts_->app over.
  parts_->core = std::make_shared<detail::AppCore>(std::move(parts_->app), std::move(context));
  return parts_->core->run();
}

namespace detail {

std::shared_ptr<void> find_shared_state(const ApplicationHandle& app, std::type_index type) {
  return app.core().find_state(type);
}

Result<void> add_running_facility(const ApplicationHandle& app, std::type_index type,
                                  std::string_view type_name, std::shared_ptr<void> state,
                                  std::shared_ptr<Facility> facility) {
  // State is registered before the facility starts; when the type is refused, start() is not
  // called and the caller gets the error.
  if (!app.core().add_running_state(type, std::move(state)))
    return std::unexpected(detail::fill("the facility {} is running already", {type_name}));
  facility->start(app);
  return {};
}

void report_missing_shared_state(std::string_view type_name) {
  const auto line = detail::fill("state() called before manage() for {}\n", {type_name});
  std::fputs(line.c_str(), stderr);
  std::abort();
}

}  // namespace detail

Result<void> emit_page_event(const ApplicationHandle& app, std::string_view event,
                             std::optional<Json> payload) {
  if (auto valid = detail::check_event_name(event); !valid)
    return valid;
  auto& core = app.core();
  // A missing payload reaches listeners as JSON null. Name and payload are both checked before the
  // backend or a listener learns of the event.
  const Json value = payload.value_or(Json(nullptr));
  if (auto bounded = detail::check_page_event_payload(value); !bounded)
    return bounded;
  core.backend().page_event_emitted(event, value);
  // Deliveries are worked out on the calling thread at the moment of the emit; only handing them
  // over waits for the UI thread.
  auto deliveries = core.events().deliveries(event, value, std::nullopt);
  if (core.on_ui_thread()) {
    core.deliver_events(deliveries);
    return {};
  }
  // The queued task holds its own handle and the moved deliveries, so it does not depend on this
  // call's locals. The caller gets the result of posting, not of delivering.
  return core.ui_queue().post(
      [app, deliveries = std::move(deliveries)] { app.core().deliver_events(deliveries); });
}

void exit_application(const ApplicationHandle& app, int exit_code) {
  auto& core = app.core();
  if (core.on_ui_thread()) {
    core.backend().quit(exit_code);
    return;
  }
  (void)core.ui_queue().post([app, exit_code] { app.core().backend().quit(exit_code); });
}

void spawn_async_task(const ApplicationHandle& app, std::function<void()> task) {
  app.core().workers().spawn(std::move(task));
}

Result<std::filesystem::path> app_data_folder(const ApplicationHandle& app) {
  return detail::data_folder_for(app.core().context().configuration.identifier);
}

Result<std::filesystem::path> resource_folder(const ApplicationHandle& app) {
  if (auto folder = app.core().backend().test_resource_folder())
    return *folder;
  return detail::installed_resource_folder();
}

const config::AppContext& application_context(const ApplicationHandle& app) {
  return app.core().context();
}

std::optional<RgbaImage> context_window_icon(const ApplicationHandle& app) {
  const auto& icon = app.core().context().window_icon;
  if (!icon)
    return std::nullopt;
  // Copies the pixels, so the returned image does not depend on the context's icon.
  return RgbaImage{icon->width, icon->height, {icon->rgba.begin(), icon->rgba.end()}};
}

void set_menu_handler(const ApplicationHandle& app, MenuHandler handler) {
  app.core().add_menu_handler(std::move(handler));
}

std::vector<std::type_index> facility_types(const ApplicationHandle& app) {
  std::vector<std::type_index> types;
  // typeid on the dereferenced pointer gives the concrete class of each facility rather than
  // Facility, in list order.
  for (const auto& facility : app.core().facilities())
    types.emplace_back(typeid(*facility));
  return types;
}

}  // namespace scrivan::framework

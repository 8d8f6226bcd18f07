// The running application: how it is assembled, its shared state, events to its pages, its
// asynchronous runtime and its folders.
//
// Threads: the event loop runs on the thread that calls run_application (the UI thread). Unless a
// function says otherwise it may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "configuration/app_context.hpp"
#include "framework/image.hpp"
#include "framework/result.hpp"
#include "framework/type_name.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::framework {

class Backend;
class CommandCall;
class WebWindow;

namespace detail {
class AppCore;
}

// Shared ownership of the running application. Copies refer to the same application and may be
// moved to and used from any thread.
class ApplicationHandle {
 public:
  explicit ApplicationHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  detail::AppCore& core() const { return *core_; }

  friend bool operator==(const ApplicationHandle& a, const ApplicationHandle& b) {
    return a.core_ == b.core_;
  }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

// Where a command runs: within the framework's delivery of the call on the UI thread, or on a
// worker of the asynchronous runtime (for bodies that may block).
enum class CommandRuns { AtOnce, OnRuntimeWorker };

// One entry of a command table (see framework/command_table.hpp): its exact name, where it runs,
// and the runner that reads its arguments, runs its body and answers the call exactly once.
struct PageCommand {
  std::string_view name;
  CommandRuns runs;
  void (*run)(CommandCall&& call);
};

// One facility: services for the application (reachable as shared state of its own type) and,
// when it has a page name, page commands named "plugin:<page name>|<command>".
class Facility {
 public:
  virtual ~Facility() = default;
  // Empty: the facility has no page commands.
  virtual std::string_view page_name() const { return {}; }
  // The facility's command table; the router runs the entry of the call's command name. A name
  // not in the table is answered "Command {} not found".
  virtual std::span<const PageCommand> page_commands() const { return {}; }
  // UI thread, once, when the event loop has started and before the setup hook runs.
  virtual void start(const ApplicationHandle&) {}
  // Script run at document start in every page of every window, after the page bridge's; empty
  // for none. Asked once, before the windows are created.
  virtual std::string page_script() const { return {}; }
  // Once, after the event loop has ended, on the thread that ran it, if start ran. Page
  // resources are released after every facility has stopped.
  virtual void stop(const ApplicationHandle&) {}
};

struct PageLoadInfo {
  enum class Stage { LoadStarted, LoadFinished };
  url::ParsedUrl url;
  Stage stage;
};

// UI thread. True: the call was handled (answered now, or moved into a task that answers it).
// False: not one of the dispatcher's commands; the call must be left unanswered.
using CommandDispatcher = std::function<bool(CommandCall&)>;
// UI thread, for every page load in the main frame of a window. A load that fails gets its
// LoadStarted but no LoadFinished.
using PageLoadHook = std::function<void(const WebWindow&, const PageLoadInfo&)>;
// UI thread, when the web process of a window has ended (crashed, killed, out of memory), after
// the line on standard error. Without a hook the window loads the page it was created with.
using WebProcessEndedHook = std::function<void(const WebWindow&)>;
// UI thread, once, after the windows of the configuration exist.
using SetupHook = std::function<Result<void>(const ApplicationHandle&)>;
// UI thread, for every menu selection (menu bar and tray menus) with the entry's id.
using MenuHandler = std::function<void(const ApplicationHandle&, std::string_view id)>;

// Assembles the application and runs it. Used on the process's main thread.
class ApplicationBuilder {
 public:
  ApplicationBuilder();  // the GTK backend
  explicit ApplicationBuilder(std::unique_ptr<Backend> backend);
  ~ApplicationBuilder();
  ApplicationBuilder(ApplicationBuilder&&) noexcept;
  ApplicationBuilder& operator=(ApplicationBuilder&&) noexcept;

  // The facility is also registered as shared state of its own type F.
  template <class F>
  ApplicationBuilder& add_facility(std::unique_ptr<F> facility) {
    std::shared_ptr<F> shared = std::move(facility);
    register_shared_state<F>(shared);
    add_facility_object(std::move(shared));
    return *this;
  }

  // Each type is registered once; a later registration of the same type is ignored.
  template <class T>
  ApplicationBuilder& register_shared_state(std::shared_ptr<T> value) {
    add_shared_state(std::type_index(typeid(T)), std::move(value));
    return *this;
  }

  ApplicationBuilder& set_command_dispatcher(CommandDispatcher dispatcher);
  ApplicationBuilder& set_page_load_hook(PageLoadHook hook);
  ApplicationBuilder& set_web_process_ended_hook(WebProcessEndedHook hook);
  ApplicationBuilder& set_setup_hook(SetupHook hook);

  // Creates the windows of the configuration (with the window "main") once the event loop
  // runs, starts the facilities, runs the setup hook and runs the loop until exit_application.
  // Returns the exit code. A failing setup hook prints
  // "Failed to setup app: error encountered during setup hook: {}\n" and yields exit code 1.
  // A second launch handed over to a running instance yields 0 without creating a window.
  // An error means the application could not be built or run.
  Result<int> run_application(config::AppContext context);

 private:
  void add_facility_object(std::shared_ptr<Facility> facility);
  void add_shared_state(std::type_index type, std::shared_ptr<void> value);

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

namespace detail {
std::shared_ptr<void> find_shared_state(const ApplicationHandle& app, std::type_index type);
[[noreturn]] void report_missing_shared_state(std::string_view type_name);
Result<void> add_running_facility(const ApplicationHandle& app, std::type_index type,
                                  std::string_view type_name, std::shared_ptr<void> state,
                                  std::shared_ptr<Facility> facility);
}  // namespace detail

// Adds a facility to the running application: it becomes shared state of its type F and is
// started at once. Fails when state of type F exists already. Its services are reachable; page
// commands are routed to the facilities assembled before the run only. UI thread.
template <class F>
Result<void> add_facility(const ApplicationHandle& app, std::unique_ptr<F> facility) {
  std::shared_ptr<F> shared = std::move(facility);
  return detail::add_running_facility(app, std::type_index(typeid(F)), detail::type_name<F>(),
                                      shared, shared);
}

// The registered value (or facility) of type T. Its absence is a programming error: prints
// "state() called before manage() for {}" with the type's name and aborts.
template <class T>
T& shared_state(const ApplicationHandle& app) {
  auto found = detail::find_shared_state(app, std::type_index(typeid(T)));
  if (!found)
    detail::report_missing_shared_state(detail::type_name<T>());
  return *static_cast<T*>(found.get());
}

// The types of the application's facilities, in the order they were added (and started).
std::vector<std::type_index> facility_types(const ApplicationHandle& app);

// The registered value (or facility) of type T, or nullptr.
template <class T>
std::shared_ptr<T> try_shared_state(const ApplicationHandle& app) {
  return std::static_pointer_cast<T>(detail::find_shared_state(app, std::type_index(typeid(T))));
}

// Delivers the event to every listener of every page and returns at once; a missing payload is
// sent as null. Names may hold only Unicode letters and digits, '-', '/', ':' and '_'.
Result<void> emit_page_event(const ApplicationHandle& app, std::string_view event,
                             std::optional<Json> payload);

// Asks the event loop to end; run_application then returns exit_code.
void exit_application(const ApplicationHandle& app, int exit_code);

// Runs the task on a worker of the application's asynchronous runtime. The caller does not wait
// and cannot join it.
void spawn_async_task(const ApplicationHandle& app, std::function<void()> task);

// $XDG_DATA_HOME (or ~/.local/share) / the application identifier. Not created here.
Result<std::filesystem::path> app_data_folder(const ApplicationHandle& app);
// The installed share/scrivan folder, or the source tree's resources/ when the program runs from
// its build tree.
Result<std::filesystem::path> resource_folder(const ApplicationHandle& app);

const config::AppContext& application_context(const ApplicationHandle& app);
// A copy of the context's default window icon, if it has one.
std::optional<RgbaImage> context_window_icon(const ApplicationHandle& app);

// Adds a handler that receives every menu selection of the application (menu bar and tray).
void set_menu_handler(const ApplicationHandle& app, MenuHandler handler);

}  // namespace scrivan::framework

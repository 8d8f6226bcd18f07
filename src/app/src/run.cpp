/*
 * Assembles the application and runs it until the process ends. assemble_application fills the
 * builder with facilities, shared state and hooks; run then builds the context, starts the
 * application and passes its result to end_process_after_run. One atomic flag links three hooks: a
 * finished trusted page load sets it, the end of a web process clears it, and the setup hook
 * receives it too.
 */
#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/page_commands.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/facilities/key_value_store.hpp"
#include "framework/facilities/login_item.hpp"
#include "framework/facilities/notification.hpp"
#include "framework/facilities/opener.hpp"
#include "framework/facilities/persisted_scope.hpp"
#include "framework/facilities/single_instance.hpp"
#include "framework/facilities/sql.hpp"
#include "framework/facilities/updater.hpp"
#include "framework/process_stop.hpp"
#include "framework/window.hpp"
#include "global_dictation/commands.hpp"
#include "global_dictation/dictation.hpp"
#include "global_dictation/dictation_platform.hpp"
#include "shell/context_thread.hpp"
#include "shell/focus_main_window.hpp"
#include "shell/offline_fallback.hpp"
#include "shell/pending_letter.hpp"
#include "shell/setup_hook.hpp"
#include "shell/tray_title.hpp"
#include "shell/trusted_origin.hpp"

namespace scrivan::app {
namespace {

void add_facilities(framework::ApplicationBuilder& builder) {
  builder
      .add_facility(std::make_unique<framework::SingleInstanceFacility>(shell::on_second_instance))
      .add_facility(std::make_unique<framework::FileAccessFacility>())
      .add_facility(std::make_unique<framework::PersistedScopeFacility>())
      .add_facility(std::make_unique<framework::DialogFacility>())
      .add_facility(std::make_unique<framework::KeyValueStoreFacility>())
      .add_facility(std::make_unique<framework::SqlFacility>())
      .add_facility(std::make_unique<framework::UpdaterFacility>())
      .add_facility(std::make_unique<framework::OpenerFacility>())
      .add_facility(std::make_unique<framework::NotificationFacility>())
      .add_facility(std::make_unique<framework::LoginItemFacility>());
}

// State is looked up by its type, so the page commands and the dictation chord work on the same
// Dictation object.
void register_shared_state(framework::ApplicationBuilder& builder) {
  builder.register_shared_state(std::make_shared<shell::PendingLetter>())
      .register_shared_state(std::make_shared<shell::TrayTitle>())
      .register_shared_state(std::make_shared<global_dictation::Dictation>())
      .register_shared_state(std::make_shared<global_dictation::DictationPlatform>(
          global_dictation::real_dictation_platform()));
}

// The dictation chord's press: toggle with a new reference to the shared state.
void toggle_dictation(const framework::ApplicationHandle& app) {
  (void)framework::shared_state<global_dictation::Dictation>(app);  // registered at start-up
  global_dictation::toggle(app, framework::try_shared_state<global_dictation::Dictation>(app));
}

}  // namespace

framework::PageLoadHook make_page_load_hook(
    std::shared_ptr<TrustedPageLoaded> trusted_page_loaded) {
  // The hook keeps its own reference, so the flag lives as long as any hook that holds it.
  return [flag = std::move(trusted_page_loaded)](const framework::WebWindow& /*window*/,
                                                 const framework::PageLoadInfo& load) {
    // Any other load leaves the flag as it is; a later page of another origin does not clear it.
    if (load.stage == framework::PageLoadInfo::Stage::LoadFinished &&
        shell::is_trusted_load_origin(load.url)) {
      flag->store(true);
    }
  };
}

framework::WebProcessEndedHook make_web_process_ended_hook(
    std::shared_ptr<TrustedPageLoaded> trusted_page_loaded) {
  return [flag = std::move(trusted_page_loaded)](const framework::WebWindow& window) {
    const auto& app = window.application();
    // Reading and clearing are one step, so of two ended processes with no trusted load between
    // them only the first starts a watcher. The flag is already false when that watcher starts, so
    // it cannot take the earlier page for a new one.
    if (flag->exchange(false)) {
      // Fails only for what failed the start already (the offline page's resources).
      (void)shell::setup_offline_fallback(app, flag);
    }
    const auto& service = framework::application_context(app).configuration.build_settings;
    // Only the origin is kept, so any path in the configured location is dropped and the window
    // loads the root. If the address does not parse, no navigation takes place.
    if (auto root = url::parse_absolute_url(service.frontend_location.origin() + "/"))
      (void)framework::navigate_web_window(window, *root);
  };
}

void assemble_application(framework::ApplicationBuilder& builder) {
  // Starts as false, since no page has loaded yet.
  auto trusted_page_loaded = std::make_shared<TrustedPageLoaded>(false);
  add_facilities(builder);
  register_shared_state(builder);
  // The last call may move the pointer, because in such a chain the arguments of earlier calls are
  // evaluated first: the two hooks above it already hold their copies.
  builder.set_command_dispatcher(dispatch_application_command)
      .set_page_load_hook(make_page_load_hook(trusted_page_loaded))
      .set_web_process_ended_hook(make_web_process_ended_hook(trusted_page_loaded))
      .set_setup_hook(shell::make_setup_hook(std::move(trusted_page_loaded), toggle_dictation));
}

// Every path ends the process, so control does not come back to the caller.
void run() {
  framework::ApplicationBuilder builder;
  assemble_application(builder);
  auto context = shell::build_context_on_thread(
      [] { return config::build_app_context(config::EmbeddedPageAssets{}); });
  if (!context) {
    // Ends the process, so below this point the context holds a value and may be dereferenced.
    framework::stop_process(context.error().line);
  }
  end_process_after_run(builder.run_application(std::move(*context)));
}

void end_process_after_run(const framework::Result<int>& run_result) {
  if (!run_result) {
    // Does not return either, which the dereference of the result below relies on.
    framework::stop_process("running the application failed: " + run_result.error());
  }
  std::fflush(stderr);
  // Static objects are destroyed, but the stack is not unwound: the builder in run is still alive
  // and its destructor does not run. Work needed at shutdown must not depend on it.
  std::exit(*run_result);
}

}  // namespace scrivan::app

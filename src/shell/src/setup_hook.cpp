/*
 * Builds the start-up hook and runs its steps in list order. A step's failure prefix decides what
 * its failure means: with an empty prefix it stops the run and becomes the hook's result,
 * otherwise it is printed to stderr and the next step runs. `make_setup_hook` holds the flag and
 * the callback until the application calls it, then hands them to the step list.
 */
#include "shell/setup_hook.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "shell/app_menu.hpp"
#include "shell/dropped_audio.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/offline_fallback.hpp"
#include "shell/tray.hpp"
#include "shell/window_events.hpp"

namespace scrivan::shell {

framework::Result<void> run_setup_steps(const framework::ApplicationHandle& app,
                                        const std::vector<SetupStep>& steps) {
  for (const auto& step : steps) {
    auto result = step.run(app);
    if (result) {
      continue;
    }
    // The menu step has the empty prefix, so a menu failure ends setup before the tray or later
    // steps are tried.
    if (step.failure_prefix.empty()) {
      return result;
    }
    const std::string line = std::string(step.failure_prefix) + result.error() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return {};
}

std::vector<SetupStep> shell_setup_steps(
    std::shared_ptr<const std::atomic<bool>> trusted_page_loaded, DictationHotKey on_dictation) {
  // The order matters because the menu is the step that can end the run; the steps after it report
  // their failure and let setup go on.
  return {
      {"", setup_menu},
      {"Tray icon unavailable: ", setup_tray},
      {"Window events unavailable (close-to-tray, file drop): ", setup_window_events},
      {"Global shortcut unavailable (likely already taken): ",
       [on_dictation = std::move(on_dictation)](const framework::ApplicationHandle& app) {
         return setup_global_shortcut(app, on_dictation);
       }},
      {"Offline fallback not available: ",
       [flag = std::move(trusted_page_loaded)](const framework::ApplicationHandle& app) {
         return setup_offline_fallback(app, flag);
       }},
      {"Dropped-audio staging sweep failed: ", sweep_stale_dropped_audio},
  };
}

framework::SetupHook make_setup_hook(std::shared_ptr<const std::atomic<bool>> trusted_page_loaded,
                                     DictationHotKey on_dictation) {
  // The lambda is mutable because it moves its captures out, so the hook is meant for a single
  // call: a second one would pass on an empty flag pointer.
  return [flag = std::move(trusted_page_loaded), on_dictation = std::move(on_dictation)](
             const framework::ApplicationHandle& app) mutable -> framework::Result<void> {
    // The steps take the hook's reference, so it is released when they are done.
    return run_setup_steps(app, shell_setup_steps(std::move(flag), std::move(on_dictation)));
  };
}

}  // namespace scrivan::shell

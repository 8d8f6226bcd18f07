// The setup hook: the shell's features set up in a fixed order once the main window exists.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"
#include "shell/global_shortcut.hpp"

namespace scrivan::shell {

struct SetupStep {
  // Written before the error's text when the step fails and start-up carries on without its
  // feature. Empty: the step's failure ends start-up.
  std::string_view failure_prefix;
  std::function<framework::Result<void>(const framework::ApplicationHandle&)> run;
};

// Runs the steps in order. The first failing step without a prefix returns its error at once;
// any other failure is reported as one line on standard error and the next step runs.
framework::Result<void> run_setup_steps(const framework::ApplicationHandle& app,
                                        const std::vector<SetupStep>& steps);

// Menu, tray, window events, hot keys (the dictation chord runs on_dictation), offline fallback
// and the staging sweep; the offline watcher gets its own reference to the flag.
std::vector<SetupStep> shell_setup_steps(
    std::shared_ptr<const std::atomic<bool>> trusted_page_loaded, DictationHotKey on_dictation);

// The hook holds its reference to the flag until it has run.
framework::SetupHook make_setup_hook(std::shared_ptr<const std::atomic<bool>> trusted_page_loaded,
                                     DictationHotKey on_dictation);

}  // namespace scrivan::shell

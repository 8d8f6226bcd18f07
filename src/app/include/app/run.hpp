// The application's run routine and its assembly: the layer above the desktop shell and global
// dictation, which it wires together (the shell's dispatcher gets dictation's commands, the
// shell's dictation chord calls dictation's toggle, dictation sets the shell's tray marker).
#pragma once

#include <atomic>
#include <memory>

#include "framework/application.hpp"

namespace scrivan::app {

// Set once a page of a trusted origin has finished loading; reset only when the web process has
// ended and the offline watcher starts again. Read by the offline watcher without a lock.
using TrustedPageLoaded = std::atomic<bool>;

// The page-load hook: sets the flag for a finished load of a trusted origin.
framework::PageLoadHook make_page_load_hook(std::shared_ptr<TrustedPageLoaded> trusted_page_loaded);

// The hook for an ended web process: the main window loads the service root again, watched by a
// new offline watcher as at start-up (the offline page follows while the service is down). A
// watcher still running, because no trusted page has loaded since it started, goes on alone.
framework::WebProcessEndedHook make_web_process_ended_hook(
    std::shared_ptr<TrustedPageLoaded> trusted_page_loaded);

// Adds the facilities in their fixed order, registers the shared state (with the one Dictation)
// and installs the command dispatcher, the page-load hook, the web-process hook and the setup
// hook.
void assemble_application(framework::ApplicationBuilder& builder);

// Ends the process after the application's run: with the exit code it asked for, or, when the
// run itself failed, with "running the application failed: {}" on standard error and status 101.
[[noreturn]] void end_process_after_run(const framework::Result<int>& run_result);

// Assembles and runs the application on the calling thread, which becomes the UI thread, and
// ends the process with the exit code the application asked for. A context that cannot be built
// ends it with status 101.
[[noreturn]] void run();

}  // namespace scrivan::app

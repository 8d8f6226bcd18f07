// The application's run routine: assembly, the application context, and the event loop.
#pragma once

#include <atomic>
#include <memory>

#include "framework/application.hpp"

namespace scrivan::shell {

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

// Adds the facilities in their fixed order, registers the shared state and installs the command
// dispatcher, the page-load hook, the web-process hook and the setup hook.
void assemble_application(framework::ApplicationBuilder& builder);

// Assembles and runs the application on the calling thread, which becomes the UI thread, and
// ends the process with the exit code the application asked for. A context that cannot be built
// ends it with status 101.
[[noreturn]] void run();

}  // namespace scrivan::shell

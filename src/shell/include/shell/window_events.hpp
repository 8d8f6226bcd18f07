// The main window's behaviour on close, focus and file drop.
#pragma once

#include "framework/application.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace scrivan::shell {

// Installs on_main_window_event on the window "main". Fails with "main window not found".
// UI thread, once.
framework::Result<void> setup_window_events(const framework::ApplicationHandle& app);

// Closing only hides the window, so the application keeps running in the tray; a focus gain
// lets a pending letter lead the page to it; dropped files are staged for the page. UI thread.
void on_main_window_event(const framework::ApplicationHandle& app,
                          framework::WindowEventInfo& info);

}  // namespace scrivan::shell

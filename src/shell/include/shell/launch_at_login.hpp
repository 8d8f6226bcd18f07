// Launch at login, managed by the page: turning it on asks the user first.
#pragma once

#include "framework/application.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

// The question asked before the application is registered to open at login.
framework::ConfirmationDialog launch_at_login_confirmation();

// Whether the application is registered to open at login. Runtime worker.
framework::Result<bool> get_launch_at_login(const framework::ApplicationHandle& app);

// Turning it on asks the user every time and registers only on "Open at login"; turning it off
// never asks. Answers the registration read back afterwards. Runtime worker: blocks it while the
// dialog is open (the dialog itself runs on the UI thread).
framework::Result<bool> set_launch_at_login(const framework::ApplicationHandle& app, bool enabled);

}  // namespace scrivan::shell

// Launch at login, managed by the page: turning it on asks the user first.
#pragma once

#include <functional>

#include "framework/application.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

// The question asked before the application is registered to open at login.
framework::ConfirmationDialog launch_at_login_confirmation();

// Whether the application is registered to open at login. Runtime worker.
framework::Result<bool> get_launch_at_login(const framework::ApplicationHandle& app);

// Turning it on asks the user every time and registers only on "Open at login"; turning it off
// never asks. `done` receives the registration read back afterwards, on a runtime worker. Any
// thread; nothing waits for the user, so an open question holds no worker.
void set_launch_at_login(const framework::ApplicationHandle& app, bool enabled,
                         std::function<void(framework::Result<bool>)> done);

}  // namespace scrivan::shell

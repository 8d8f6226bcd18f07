/*
 * Reads and changes whether the application opens at login. Switching it off happens directly in
 * the call; switching it on first asks the user and then registers on a worker task. Both report
 * through done, with the state read back from the login item manager or with the error of the step
 * that failed.
 */
#include "shell/launch_at_login.hpp"

#include <memory>

#include "framework/facilities/login_item.hpp"

namespace scrivan::shell {
namespace {

framework::Result<const framework::LoginItemManager*> login_items(
    const framework::ApplicationHandle& app) {
  return framework::shared_state<framework::LoginItemFacility>(app).manager();
}

// Registers when the user agreed and reads the registration back. Runtime worker.
framework::Result<bool> record_choice(const framework::LoginItemManager& manager, bool agreed) {
  // Declining is not an error: registration is skipped and the current state is returned, which is
  // true if the item was already registered.
  if (agreed) {
    if (auto registered = manager.enable_login_item(); !registered)
      return std::unexpected(registered.error());
  }
  return manager.login_item_enabled();
}

}  // namespace

framework::ConfirmationDialog launch_at_login_confirmation() {
  return {
      .title = "Open Scrivan at login?",
      .message =
          "Scrivan will open automatically when you log in to this Mac.\n\nYou can turn "
          "this off at any time in Scrivan's settings.",
      .affirmative_button = "Open at login",
      .other_button = "Not now",
  };
}

framework::Result<bool> get_launch_at_login(const framework::ApplicationHandle& app) {
  auto manager = login_items(app);
  if (!manager)
    return std::unexpected(manager.error());
  return (*manager)->login_item_enabled();
}

void set_launch_at_login(const framework::ApplicationHandle& app, bool enabled,
                         std::function<void(framework::Result<bool>)> done) {
  auto manager = login_items(app);
  if (!manager) {
    // Here and when switching off, done runs before this function returns; after a confirmation it
    // runs later, on the worker.
    done(std::unexpected(manager.error()));
    return;
  }
  if (!enabled) {
    auto removed = (*manager)->disable_login_item();
    done(removed ? (*manager)->login_item_enabled()
                 : framework::Result<bool>(std::unexpected(removed.error())));
    return;
  }
  // The answer arrives on the UI thread; the file work goes back to a worker.
  framework::shared_state<framework::DialogFacility>(app).show_confirmation(
      launch_at_login_confirmation(),
      [app, manager = *manager, done = std::move(done)](bool agreed) {
        // The manager is captured as a plain pointer, so it must outlive both the dialog and this
        // task.
        framework::spawn_async_task(
            app, [manager, agreed, done] { done(record_choice(*manager, agreed)); });
      });
}

}  // namespace scrivan::shell

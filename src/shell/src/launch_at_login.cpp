#include "shell/launch_at_login.hpp"

#include <future>
#include <memory>

#include "framework/facilities/login_item.hpp"

namespace scrivan::shell {
namespace {

framework::Result<const framework::LoginItemManager*> login_items(
    const framework::ApplicationHandle& app) {
  return framework::shared_state<framework::LoginItemFacility>(app).manager();
}

// Shows the question and waits on this worker for the answer.
bool user_agrees(const framework::ApplicationHandle& app) {
  auto channel = std::make_shared<std::promise<bool>>();
  auto answer = channel->get_future();
  framework::shared_state<framework::DialogFacility>(app).show_confirmation(
      launch_at_login_confirmation(), [channel](bool agreed) { channel->set_value(agreed); });
  return answer.get();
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

framework::Result<bool> set_launch_at_login(const framework::ApplicationHandle& app, bool enabled) {
  auto manager = login_items(app);
  if (!manager)
    return std::unexpected(manager.error());
  if (enabled) {
    if (user_agrees(app)) {
      if (auto registered = (*manager)->enable_login_item(); !registered)
        return std::unexpected(registered.error());
    }
  } else if (auto removed = (*manager)->disable_login_item(); !removed) {
    return std::unexpected(removed.error());
  }
  return (*manager)->login_item_enabled();
}

}  // namespace scrivan::shell

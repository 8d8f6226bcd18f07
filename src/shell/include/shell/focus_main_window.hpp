// Bringing the main window forward: from the tray, the quick-record hot key and a second launch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/window.hpp"

namespace scrivan::shell {

// The label of the application's only window.
inline constexpr std::string_view main_window_label = "main";

// Restores, shows and focuses the window "main", ignoring each request's failure. Returns the
// window, or nothing when it does not exist. Any thread: off the UI thread the requests are
// queued to the event loop in this order.
std::optional<framework::WebWindow> focus_main_window(const framework::ApplicationHandle& app);

// The running instance's answer to a second launch: the window comes forward; the launch's
// arguments and working folder have no effect.
void on_second_instance(const framework::ApplicationHandle& app, std::vector<std::string> arguments,
                        std::filesystem::path working_folder);

}  // namespace scrivan::shell

#include "shell/focus_main_window.hpp"

namespace scrivan::shell {

std::optional<framework::WebWindow> focus_main_window(const framework::ApplicationHandle& app) {
  auto window = framework::find_web_window(app, main_window_label);
  if (!window) {
    return std::nullopt;
  }
  // Each request stands alone: a failed restore must not keep the window hidden.
  (void)framework::unminimize_window(*window);
  (void)framework::show_window(*window);
  (void)framework::focus_window(*window);
  return window;
}

void on_second_instance(const framework::ApplicationHandle& app,
                        std::vector<std::string> /*arguments*/,
                        std::filesystem::path /*working_folder*/) {
  focus_main_window(app);
}

}  // namespace scrivan::shell

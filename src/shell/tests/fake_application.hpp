// Runs shell code inside an application on the in-memory backend.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configuration/app_context.hpp"
#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/testing/fake_backend.hpp"

namespace scrivan::shell::testing {

using framework::testing::FakeBackend;

// One application on a fresh fake backend. Arrange the builder, then run a scenario; the
// scenario runs on the UI thread after the setup hook.
class FakeApplication {
 public:
  FakeApplication() : owned_(std::make_unique<FakeBackend>()), fake_(*owned_) {
    builder_.emplace(std::move(owned_));
  }

  framework::ApplicationBuilder& builder() { return *builder_; }
  FakeBackend& fake() { return fake_; }

  // Without the window "main": the configuration creates no window.
  void without_main_window() { without_main_window_ = true; }

  framework::Result<int> run(std::function<void(FakeBackend&)> scenario = {}) {
    if (scenario) {
      fake_.set_scenario(std::move(scenario));
    }
    auto context = config::build_app_context(config::EmbeddedPageAssets{});
    if (without_main_window_) {
      context.configuration.app_section.windows.clear();
    }
    return builder_->run_application(std::move(context));
  }

 private:
  std::unique_ptr<FakeBackend> owned_;
  FakeBackend& fake_;
  std::optional<framework::ApplicationBuilder> builder_;
  bool without_main_window_ = false;
};

// A page call made directly, with its answer recorded.
struct RecordedCall {
  std::optional<framework::Result<framework::Json>> answer;
};

inline framework::CommandCall make_call(const framework::ApplicationHandle& app, std::string name,
                                        framework::Json arguments,
                                        std::shared_ptr<RecordedCall> record) {
  return framework::CommandCall(
      app, std::move(name), std::move(arguments), "main", "main",
      [record = std::move(record)](framework::Result<framework::CommandValue> answer) {
        record->answer = framework::testing::json_answer(std::move(answer));
      });
}

}  // namespace scrivan::shell::testing

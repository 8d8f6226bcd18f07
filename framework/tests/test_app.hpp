// Shared set-up for the framework's tests: a small application context and a builder on the
// in-memory backend.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "configuration/app_context.hpp"
#include "framework/application.hpp"
#include "framework/testing/fake_backend.hpp"
#include "print_result.hpp"

namespace scrivan::framework::test {

inline constexpr std::string_view service_root = "https://app.scrivan.example/";

inline config::AppContext test_context() {
  config::WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Scrivan";
  main.width = 1280;
  main.height = 800;
  main.min_width = 1024;
  main.min_height = 600;
  config::AppConfiguration configuration{
      .display_name = "Scrivan",
      .executable_name = std::nullopt,
      .version_text = "1.0.0",
      .identifier = "example.scrivan.client",
      .app_section = {},
      .build_settings = {.development_url = *url::parse_url(service_root),
                         .frontend_location = *url::parse_url(service_root)},
      .bundle_settings = {},
      .plugin_settings = {}};
  configuration.app_section.windows.push_back(main);
  return config::AppContext{.configuration = std::move(configuration),
                            .page_assets = {},
                            .window_icon = std::nullopt,
                            .icon_file = std::nullopt,
                            .tray_image = std::nullopt,
                            .package_identity = {},
                            .page_pattern = config::PagePattern::Direct,
                            .command_authority = config::build_command_authority(),
                            .facility_scripts = std::nullopt};
}

// A builder on a fresh fake backend; `fake` stays valid while the builder lives.
struct TestApp {
  TestApp() {
    auto owned = std::make_unique<testing::FakeBackend>();
    fake = owned.get();
    builder = std::make_unique<ApplicationBuilder>(std::move(owned));
  }

  // Runs the application with `scenario` inside the loop; returns the exit code.
  int run(std::function<void(testing::FakeBackend&)> scenario,
          config::AppContext context = test_context()) {
    fake->set_scenario(std::move(scenario));
    auto code = builder->run_application(std::move(context));
    return code ? *code : -1;
  }

  testing::FakeBackend* fake = nullptr;
  std::unique_ptr<ApplicationBuilder> builder;
};

// Calls a command as the window's page would and waits for its answer, which may come from a
// worker.
inline Result<Json> invoke_and_wait(testing::FakeBackend& fake, std::string_view command,
                                    Json arguments, std::string_view window = "main") {
  const auto id = fake.send_call(window, command, std::move(arguments));
  for (int i = 0; i < 10000; ++i) {
    fake.run_posted_tasks();
    if (auto answer = fake.answer_of(window, id))
      return *answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unexpected(std::string("the call was not answered"));
}

}  // namespace scrivan::framework::test

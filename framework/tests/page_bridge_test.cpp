#include "page_bridge.hpp"

#include <gtest/gtest.h>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/facilities/dialog.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A facility with one command, to see facility routing.
class EchoFacility : public Facility {
 public:
  std::string_view page_name() const override { return "echo"; }
  bool run_command(std::string_view command, CommandCall& call) override {
    if (command != "say")
      return false;
    answer_command(std::move(call), call.arguments());
    return true;
  }
};

struct RouteCase {
  std::string command;
  Json arguments;
  Result<Json> expected;
};

class PageCommandRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(PageCommandRoute, AnswersAsTheRouteDecides) {
  const auto& c = GetParam();
  test::TestApp app;
  app.builder->add_facility(std::make_unique<EchoFacility>())
      .add_facility(std::make_unique<DialogFacility>())
      .set_command_dispatcher([](CommandCall& call) {
        if (call.name() != "own_command")
          return false;
        answer_command(std::move(call), Json("own answer"));
        return true;
      });
  app.run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(fake.invoke("main", c.command, c.arguments), c.expected);
  });
}

Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageCommandRoute,
    ::testing::Values(
        RouteCase{"own_command", Json::object(), Json("own answer")},
        RouteCase{"Own_command", Json::object(), refused("Command Own_command not found")},
        RouteCase{"own_command ", Json::object(), refused("Command own_command  not found")},
        RouteCase{"plugin:echo|say", {{"a", 1}}, Json{{"a", 1}}},
        RouteCase{"plugin:echo|shout", Json::object(), refused("Command shout not found")},
        RouteCase{"plugin:echo|say|more", {{"a", 1}}, Json{{"a", 1}}},
        RouteCase{"plugin:dialog|open", Json::object(), refused("Command open not found")},
        RouteCase{"plugin:nothing|open", Json::object(), refused("Command open not found")},
        RouteCase{"plugin:echo", Json::object(), refused("Command  not found")}));

TEST(PageBridge, DropsCallsWithoutTheRightKeyWithOneLineAndNoAnswer) {
  test::TestApp app;
  bool dispatched = false;
  app.builder->set_command_dispatcher([&](CommandCall&) { return dispatched = true; });
  app.run([&](testing::FakeBackend& fake) {
    const auto& script = fake.window("main")->spec.bridge_script;
    const std::vector<std::string> messages{R"({"key":"0000","id":1,"cmd":"own","args":{}})",
                                            R"({"id":2,"cmd":"own","args":{}})", "not json",
                                            R"({"key":7,"id":3,"cmd":"own"})"};
    for (const auto& message : messages) {
      const auto before = fake.window("main")->scripts.size();
      CaptureStderr();
      fake.deliver_page_message("main", test::service_root, message);
      fake.run_posted_tasks();
      const auto line = GetCapturedStderr();
      EXPECT_EQ(line, "Page call dropped: call key mismatch\n") << message;
      EXPECT_EQ(fake.window("main")->scripts.size(), before) << message;
    }
    EXPECT_FALSE(dispatched);
    EXPECT_NE(script.find("__SCRIVAN_INTERNALS__"), std::string::npos);
  });
}

TEST(PageBridge, EachProcessGetsItsOwnKeyAndFunctionNames) {
  const detail::PageBridge first;
  const detail::PageBridge second;
  EXPECT_NE(first.script(), second.script());
  const detail::PageBridge fixed("k", "answer_fn", "deliver_fn");
  EXPECT_EQ(fixed.read_message(R"({"key":"k","id":4,"cmd":"c","args":{"x":1}})").verdict,
            detail::WireVerdict::Call);
  EXPECT_EQ(fixed.read_message(R"({"key":"K","id":4,"cmd":"c"})").verdict,
            detail::WireVerdict::KeyMismatch);
  EXPECT_EQ(fixed.answer_script(4, Json{{"ok", true}}),
            "window['answer_fn'](4, true, {\"ok\":true});");
  EXPECT_EQ(fixed.answer_script(5, std::unexpected(std::string("bad \"x\""))),
            "window['answer_fn'](5, false, \"bad \\\"x\\\"\");");
}

TEST(PageBridge, AnswersLaterFromAWorkerTask) {
  test::TestApp app;
  app.builder->set_command_dispatcher([](CommandCall& call) {
    answer_command_later(std::move(call), [](CommandCall later) {
      auto enabled = command_argument<bool>(later, "enabled");
      answer_command(std::move(later), enabled ? Result<Json>(Json(*enabled))
                                               : Result<Json>(std::unexpected(enabled.error())));
    });
    return true;
  });
  app.run([](testing::FakeBackend& fake) {
    const auto good = fake.send_call("main", "set_launch_at_login", {{"enabled", true}});
    const auto bad = fake.send_call("main", "set_launch_at_login", Json::object());
    for (int i = 0; i < 2000 && !(fake.answer_of("main", good) && fake.answer_of("main", bad));
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fake.run_posted_tasks();
    }
    EXPECT_EQ(fake.answer_of("main", good), Result<Json>(Json(true)));
    EXPECT_EQ(fake.answer_of("main", bad),
              Result<Json>(std::unexpected(
                  std::string("invalid args `enabled` for command `set_launch_at_login`: command "
                              "set_launch_at_login missing required key enabled"))));
  });
}

}  // namespace
}  // namespace scrivan::framework

#include "page_bridge.hpp"

#include <gtest/gtest.h>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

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

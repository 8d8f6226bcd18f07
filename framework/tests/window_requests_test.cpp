/*
 * Checks window requests and events against a fake backend that logs what it is asked to do.
 * Inside the callback given to run, requests take effect at once; those from another thread wait
 * until run_posted_tasks is called there. The event tests go the other way, from the backend to a
 * registered handler, whose decision settles whether a closing window stays.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework/window.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

TEST(WindowRequests, RunAtOnceOnTheUiThread) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto window = find_web_window(fake.application(), "main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(hide_window(*window));
    EXPECT_TRUE(unminimize_window(*window));
    EXPECT_TRUE(show_window(*window));
    EXPECT_TRUE(focus_window(*window));
    EXPECT_TRUE(evaluate_page_script(*window, "window.print()"));
    EXPECT_TRUE(navigate_web_window(*window, *url::parse_url("file:///tmp/offline.html")));
    // The focus query sees the state left by focus_window and adds no log entry, so seven calls
    // leave six lines.
    EXPECT_EQ(window_is_focused(*window), Result<bool>(true));
    const std::vector<std::string> expected{"main hide",
                                            "main unminimize",
                                            "main show",
                                            "main focus",
                                            "main script window.print()",
                                            "main navigate file:///tmp/offline.html"};
    EXPECT_EQ(fake.request_log(), expected);
  });
}

TEST(WindowRequests, FromAnotherThreadAreQueuedAndRunInOrderOnTheUiThread) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto window = *find_web_window(fake.application(), "main");
    std::thread([window] {
      for (int i = 0; i < 50; ++i) {
        // Success here means only that the request was accepted; the log is still empty after the
        // join.
        EXPECT_TRUE(evaluate_page_script(window, std::to_string(i)));
        EXPECT_TRUE(i % 2 == 0 ? show_window(window) : hide_window(window));
      }
    }).join();
    EXPECT_TRUE(fake.request_log().empty());
    fake.run_posted_tasks();
    // Stops the test on a wrong count, because the loop below indexes entries up to 99.
    ASSERT_EQ(fake.request_log().size(), 100u);
    for (std::size_t i = 0; i < 50; ++i) {
      // Round i fills entries 2i and 2i + 1: for i = 3, entry 6 is "main script 3" and entry 7 is
      // "main hide".
      EXPECT_EQ(fake.request_log()[2 * i], "main script " + std::to_string(i));
      EXPECT_EQ(fake.request_log()[2 * i + 1], i % 2 == 0 ? "main show" : "main hide");
    }
    for (const auto& thread : fake.request_threads())
      EXPECT_EQ(thread, std::this_thread::get_id());
  });
}

TEST(WindowRequests, IsFocusedWaitsForTheUiThreadsAnswer) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto window = *find_web_window(fake.application(), "main");
    fake.set_focused("main", true);
    // The async policy forces a second thread; a deferred task would never become ready in the
    // polling below.
    auto answer = std::async(std::launch::async, [window] { return window_is_focused(window); });
    // The UI thread must keep running posted tasks while it waits; blocking in get() at once would
    // leave the query unanswered and both threads stuck.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      fake.run_posted_tasks();
    EXPECT_EQ(answer.get(), Result<bool>(true));
  });
}

TEST(WindowRequests, FailOnceTheLoopHasEnded) {
  test::TestApp app;
  std::optional<WebWindow> kept;
  // The handle outlives run, so the calls below must report an error instead of waiting for a loop
  // that will not answer.
  app.run([&](testing::FakeBackend& fake) { kept = find_web_window(fake.application(), "main"); });
  ASSERT_TRUE(kept);
  std::thread([&] {
    EXPECT_EQ(show_window(*kept),
              Result<void>(std::unexpected(std::string("the event loop is not running"))));
    EXPECT_EQ(window_is_focused(*kept),
              Result<bool>(std::unexpected(std::string("the event loop is not running"))));
  }).join();
}

TEST(WindowRequests, UnknownLabelsFindNothing) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    EXPECT_FALSE(find_web_window(fake.application(), "Main"));
    EXPECT_EQ(fake.created_windows(), std::vector<std::string>{"main"});
  });
}

TEST(WindowEvents, CloseRequestsFollowTheHandlersPolicy) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto window = *find_web_window(fake.application(), "main");
    std::vector<std::string> seen;
    watch_window_events(window, [&](const WebWindow& w, WindowEventInfo& info) {
      seen.push_back(w.label());
      // Focus changes reach this handler too, so only a close request may cancel and hide.
      if (std::holds_alternative<CloseRequested>(info.event)) {
        info.cancel_close();
        (void)hide_window(w);
      }
    });
    EXPECT_EQ(fake.request_close("main"), ClosePolicy::Prevent);
    EXPECT_TRUE(find_web_window(fake.application(), "main"));
    EXPECT_FALSE(fake.window("main")->visible);
    WindowEventInfo focus{FocusChanged{true}};
    fake.deliver_window_event("main", focus);
    EXPECT_EQ(seen, (std::vector<std::string>{"main", "main"}));
  });
}

TEST(WindowEvents, AnAllowedCloseRemovesTheWindow) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    EXPECT_EQ(fake.request_close("main"), ClosePolicy::Allow);
    EXPECT_FALSE(find_web_window(fake.application(), "main"));
  });
}

}  // namespace
}  // namespace scrivan::framework

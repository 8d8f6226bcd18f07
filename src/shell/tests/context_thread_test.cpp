/*
 * Checks that a thread starts with a chosen stack size and name, and that a context built on such
 * a thread reaches the caller or becomes a one-line failure. The thread tests read the facts from
 * inside the running body and look at them after the join. The context tests pass builders that
 * return, throw or abort. The last test runs in a child process, because it uses up the room for
 * thread stacks.
 */
#include "shell/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "framework/testing/thread_limits.hpp"
#include "process_stop.hpp"

namespace scrivan::shell {
namespace {

struct ThreadFacts {
  std::size_t stack_size = 0;
  std::string name;
};

// Must run on the thread being examined, since it asks about pthread_self. A stack size of 0 means
// the attributes could not be read.
ThreadFacts current_thread_facts() {
  ThreadFacts facts;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &facts.stack_size);
    pthread_attr_destroy(&attributes);
  }
  // Linux limits a thread name to 15 characters and a terminating null.
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  facts.name = name.data();
  return facts;
}

TEST(StackSizedThread, RunsTheBodyWithTheRequestedStackAndName) {
  // Outlives the block because the thread writes it by reference; the join makes the later reads
  // free of a race.
  ThreadFacts facts;
  {
    auto thread = StackSizedThread::start(context_thread_name, context_thread_stack_size,
                                          [&] { facts = current_thread_facts(); });
    ASSERT_TRUE(thread.has_value()) << thread.error();
  }  // joined here
  EXPECT_EQ(facts.stack_size, 8'388'608u);
  EXPECT_EQ(facts.name, context_thread_name);
}

TEST(StackSizedThread, ReportsAStackSizeTheSystemRefuses) {
  // One byte is below the system's minimum stack size, hence EINVAL, which is 22.
  auto thread = StackSizedThread::start("too-small", 1, [] {});
  ASSERT_FALSE(thread.has_value());
  EXPECT_EQ(thread.error(), "error 22 (Invalid argument)");
}

TEST(ContextThread, ReturnsTheBuiltContext) {
  auto context = build_context_on_thread([] {
    auto built = config::build_app_context(config::EmbeddedPageAssets{});
    built.configuration.identifier = "built.on.the.context.thread";
    return built;
  });
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->configuration.identifier, "built.on.the.context.thread");
}

TEST(ContextThread, ABuilderThatEndsAbnormallyIsReportedInOneLine) {
  auto context = build_context_on_thread(
      []() -> config::AppContext { throw std::runtime_error("a fixed text did not parse"); });
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error().failure, ContextFailure::BuilderFailed);
  EXPECT_EQ(context.error().line,
            "building the generated application context failed during creation");
}

TEST(ContextThread, BuildsTheRealContext) {
  auto context = build_context_on_thread(
      [] { return config::build_app_context(config::EmbeddedPageAssets{}); });
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->configuration.display_name, "Scrivan");
}

// Where the system cannot map an 8 MiB stack, the context thread is refused with the stop's line.
TEST(ContextThreadDeathTest, ARefusedThreadGivesTheStackLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto build_without_room = [] {
    framework::testing::leave_no_room_for_a_thread_stack();
    // If this builder ran, the child would die by a signal and fail the exit-code check.
    auto context = build_context_on_thread([]() -> config::AppContext { std::abort(); });
    if (!context && context.error().failure == ContextFailure::ThreadNotCreated)
      stop_process(context.error().line);
    std::_Exit(0);
  };
  EXPECT_EXIT(build_without_room(), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: error " + std::to_string(EAGAIN) + " \\(" +
                  std::strerror(EAGAIN) + "\\)\n$");
}

}  // namespace
}  // namespace scrivan::shell

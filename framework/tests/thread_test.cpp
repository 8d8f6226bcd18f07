/*
 * Checks that threads start detached with the stack asked for, and that a refused start is either
 * handed back or ends the process. The spawned thread describes itself and passes the record back
 * through a promise, since a detached thread cannot be joined. The tests compare that record with
 * the calling thread and the platform's defaults. Refusals are provoked by a stack size that is
 * too small and by a process with no room left for a stack.
 */
#include "framework/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "framework/testing/thread_limits.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

struct SeenFromTheThread {
  std::thread::id id;
  std::size_t stack_size = 0;
  // Minus one is neither of the pthread detach states, so a failed attribute lookup cannot pass
  // for a detached thread.
  int detach_state = -1;
};

SeenFromTheThread look_around() {
  SeenFromTheThread seen{std::this_thread::get_id()};
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &seen.stack_size);
    pthread_attr_getdetachstate(&attributes, &seen.detach_state);
    pthread_attr_destroy(&attributes);
  }
  return seen;
}

SeenFromTheThread spawn_and_look(std::size_t stack_size) {
  std::promise<SeenFromTheThread> seen;
  auto future = seen.get_future();
  spawn_thread([&seen] { seen.set_value(look_around()); }, stack_size);
  // Waiting here keeps the promise, which the body holds by reference, in place until its value is
  // set.
  return future.get();
}

TEST(SpawnThread, RunsTheBodyOnADetachedThreadWithTheGivenStack) {
  constexpr std::size_t two_mib = 2 * 1024 * 1024;
  const auto seen = spawn_and_look(two_mib);
  EXPECT_NE(seen.id, std::this_thread::get_id());
  EXPECT_EQ(seen.detach_state, PTHREAD_CREATE_DETACHED);
  EXPECT_EQ(seen.stack_size, two_mib);
}

TEST(SpawnThread, LeavesTheStackSizeToThePlatformByDefault) {
  pthread_attr_t defaults;
  ASSERT_EQ(pthread_attr_init(&defaults), 0);
  std::size_t platform_default = 0;
  pthread_attr_getstacksize(&defaults, &platform_default);
  pthread_attr_destroy(&defaults);
  const auto seen = spawn_and_look(platform_stack_size);
  EXPECT_EQ(seen.stack_size, platform_default);
  EXPECT_EQ(seen.detach_state, PTHREAD_CREATE_DETACHED);
}

TEST(SpawnThread, AnExceptionEndsOnlyItsThread) {
  std::promise<void> after;
  // An exception leaving a raw thread function would end the whole process through std::terminate.
  spawn_thread([] { throw std::runtime_error("fault inside the body"); });
  spawn_thread([&after] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(TrySpawnThread, HandsBackTheRefusalInItsDebugForm) {
  const auto refused = try_spawn_thread([] {}, 1);  // below the smallest stack there is
  // On Linux EINVAL is 22, so the expected text is "error 22 (Invalid argument)".
  EXPECT_EQ(refused, Result<void>(std::unexpected("error " + std::to_string(EINVAL) + " (" +
                                                  std::strerror(EINVAL) + ")")));
}

TEST(SpawnThreadDeathTest, ARefusedThreadStopsTheProcessWithOneLine) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, so
  // limits set there do not reach this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::leave_no_room_for_a_thread_stack();
        spawn_thread([] {}, 64 * 1024 * 1024);
      },
      ::testing::ExitedWithCode(101),
      "^failed to spawn thread: error " + std::to_string(EAGAIN) + " \\(" + std::strerror(EAGAIN) +
          "\\)\n$");
}

}  // namespace
}  // namespace scrivan::framework

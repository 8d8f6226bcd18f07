/*
 * Checks that objects registered on the builder can be looked up by their type from the running
 * application's handle. Registration comes before the run, and the lookups happen inside the
 * scenario. The optional lookup answers null for an unknown type, while the direct one ends the
 * process.
 */
#include <gtest/gtest.h>

#include "framework/application.hpp"
#include "framework/facilities/opener.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

struct Counter {
  int value = 0;
};
struct NeverRegistered {};

TEST(SharedState, FindsRegisteredValuesAndFacilitiesByType) {
  test::TestApp app;
  auto counter = std::make_shared<Counter>(Counter{7});
  app.builder->register_shared_state(counter).add_facility(std::make_unique<OpenerFacility>());
  app.run([&](testing::FakeBackend& fake) {
    const auto handle = fake.application();
    // Comparing addresses proves that the lookup returns the registered object itself, not a copy.
    EXPECT_EQ(&shared_state<Counter>(handle), counter.get());
    EXPECT_EQ(try_shared_state<Counter>(handle), counter);
    EXPECT_NE(try_shared_state<OpenerFacility>(handle), nullptr);
    EXPECT_EQ(try_shared_state<NeverRegistered>(handle), nullptr);
  });
}

TEST(SharedState, KeepsTheFirstRegistrationOfAType) {
  test::TestApp app;
  auto first = std::make_shared<Counter>(Counter{1});
  app.builder->register_shared_state(first).register_shared_state(
      std::make_shared<Counter>(Counter{2}));
  app.run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(shared_state<Counter>(fake.application()).value, 1);
  });
}

TEST(SharedStateDeathTest, MissingStateIsAProgrammingErrorNamingTheType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The application is built inside the statement, so it lives only in the child process that
  // dies.
  EXPECT_DEATH(
      {
        test::TestApp app;
        app.run([](testing::FakeBackend& fake) {
          (void)shared_state<NeverRegistered>(fake.application());
        });
      },
      "^state\\(\\) called before manage\\(\\) for "
      "scrivan::framework::\\{anonymous\\}::NeverRegistered\n");
}

}  // namespace
}  // namespace scrivan::framework

/*
 * Checks the slot in which a single letter waits, and how long that letter stays current. The
 * tests pass explicit times instead of reading the real clock, and they look at the slot directly
 * where the return values do not show its contents. The state also carries a mutex and a poisoned
 * mark, which an exception thrown during `with_pending_letter` sets.
 */
#include "shell/pending_letter.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace scrivan::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far enough from the clock's epoch that `recorded - 5s` below is still a positive time.
const Clock::time_point recorded = Clock::time_point{} + 1000s;

struct AgeCase {
  const char* name;
  Clock::time_point now;
  bool current;
};

class PendingLetterAge : public ::testing::TestWithParam<AgeCase> {};

TEST_P(PendingLetterAge, IsCurrentForAtMostSixtySeconds) {
  const PendingLetterEntry letter{"L-1", recorded};
  EXPECT_EQ(pending_letter_current(letter, GetParam().now), GetParam().current);
}

// The limit is inclusive: 60 s is current and one nanosecond more is not. A `now` before the
// recording time gives a negative age, which counts as current. The names become part of the test
// names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, PendingLetterAge,
                         ::testing::Values(AgeCase{"AtOnce", recorded, true},
                                           AgeCase{"TenSeconds", recorded + 10s, true},
                                           AgeCase{"ExactlySixtySeconds", recorded + 60s, true},
                                           AgeCase{"SixtySecondsAndOneNanosecond",
                                                   recorded + 60s + 1ns, false},
                                           AgeCase{"SixtyOneSeconds", recorded + 61s, false},
                                           AgeCase{"ClockReadsEarlier", recorded - 5s, true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(PendingLetterSlot, TakingEmptiesTheSlotAndReturnsTheLetterOnce) {
  PendingLetter pending;
  EXPECT_FALSE(take_pending_letter(pending).has_value());
  ASSERT_TRUE(record_pending_letter(pending, "L-7", recorded));
  const auto taken = take_pending_letter(pending);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->letter_id, "L-7");
  EXPECT_EQ(taken->recorded_at, recorded);
  EXPECT_FALSE(take_pending_letter(pending).has_value());
}

TEST(PendingLetterSlot, RecordingReplacesTheLetterPending) {
  PendingLetter pending;
  // The empty id is stored like the others, so an empty slot is told by the optional and not by
  // the text.
  for (const auto& [id, at] :
       {std::pair{"A", recorded}, std::pair{"B", recorded + 3s}, std::pair{"", recorded + 4s}}) {
    ASSERT_TRUE(record_pending_letter(pending, id, at));
    ASSERT_TRUE(pending.slot.has_value());
    EXPECT_EQ(pending.slot->letter_id, id);
    EXPECT_EQ(pending.slot->recorded_at, at);
  }
}

TEST(PendingLetterSlot, AHolderLeavingByAnExceptionPoisonsBothOperations) {
  PendingLetter pending;
  ASSERT_TRUE(record_pending_letter(pending, "kept", recorded));
  EXPECT_THROW(with_pending_letter(pending,
                                   [](std::optional<PendingLetterEntry>&) {
                                     throw std::runtime_error("holder failed");
                                   }),
               std::runtime_error);
  // Poisoning blocks recording and taking but leaves the contents alone, so the old letter is
  // still in the slot.
  EXPECT_TRUE(pending.poisoned);
  EXPECT_FALSE(record_pending_letter(pending, "new", recorded + 1s));
  EXPECT_FALSE(take_pending_letter(pending).has_value());
  ASSERT_TRUE(pending.slot.has_value());
  EXPECT_EQ(pending.slot->letter_id, "kept");
  // The mutex itself was released on the way out.
  EXPECT_TRUE(pending.mutex.try_lock());
  // Destroying a locked mutex is undefined behaviour, so the lock is given back before `pending`
  // goes out of scope.
  pending.mutex.unlock();
}

TEST(PendingLetterSlot, WorkThatReturnsNormallyLeavesTheStateHealthy) {
  PendingLetter pending;
  bool ran = false;
  EXPECT_TRUE(
      with_pending_letter(pending, [&](std::optional<PendingLetterEntry>&) { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(pending.poisoned);
}

}  // namespace
}  // namespace scrivan::shell

/*
 * Tests how calls from the page reach shell commands and how they are answered. `dispatch` calls
 * the dispatcher directly and gathers the answer, the stored count and the tray titles;
 * `invoke_from_page` goes through the framework's page route, where a name the dispatcher declines
 * gets a "not found" answer. The `RuntimeWorkerCommands` tests use their own one-row table and a
 * gate that holds the worker back, so they can tell returning from the dispatcher apart from
 * answering the call. Nothing is shared between cases except that gate, which is renewed for each
 * one.
 */
#include "shell/command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

#include "configuration/build_values.hpp"
#include "fake_application.hpp"
#include "shell/tray.hpp"
#include "shell/tray_title.hpp"

namespace scrivan::shell {
namespace {

using framework::Json;
using testing::FakeApplication;
using testing::FakeBackend;
using testing::make_call;
using testing::RecordedCall;

const std::string service_page = std::string(config::build_values::service_origin) + "/";

// What one call left behind, copied out so that it can be checked after the application is gone.
// `handled` is the dispatcher's return value, while `answered` tells whether a reply had arrived
// when it returned.
struct DispatchOutcome {
  bool handled = false;
  bool answered = false;
  std::optional<framework::Result<Json>> answer;
  std::uint32_t stored_count = 0;
  // The titles set on the icon, in order; an empty element means the title was cleared. The list
  // also stays empty when there is no tray.
  std::vector<std::optional<std::string>> titles;
};

// Dispatches one call in an application whose tray exists (or not).
DispatchOutcome dispatch(std::string name, Json arguments, bool with_tray = true) {
  FakeApplication application;
  // The test keeps its own pointer to the state, so the count can be read after the run.
  auto title = std::make_shared<TrayTitle>();
  application.builder().register_shared_state(title);
  if (with_tray) {
    application.builder().set_setup_hook(setup_tray);
  }
  DispatchOutcome outcome;
  auto run = application.run([&](FakeBackend& fake) {
    // Shared with the call, which writes its reply into the record; it is read straight after
    // dispatching, so a later reply would show up as unanswered.
    auto record = std::make_shared<RecordedCall>();
    auto call = make_call(fake.application(), std::move(name), std::move(arguments), record);
    outcome.handled = dispatch_page_command(call);
    outcome.answered = record->answer.has_value();
    outcome.answer = record->answer;
    // Null when the application was started without a tray, which is a valid case here.
    if (auto* icon = fake.tray_icon(tray_icon_id)) {
      outcome.titles = icon->title_history;
    }
  });
  EXPECT_TRUE(run.has_value());
  outcome.stored_count = title->badge_count.load();
  return outcome;
}

// Builds the full error text for the `count` argument, so the cases below list just the part that
// differs.
std::string argument_error(std::string_view reason) {
  return "invalid args `count` for command `set_tray_badge_count`: " + std::string(reason);
}

struct ArgumentCase {
  const char* label;
  Json arguments;
  std::string error;
};

class BadgeCountArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(BadgeCountArgumentErrors, RejectTheCallWithoutTouchingTheTray) {
  const auto outcome = dispatch("set_tray_badge_count", GetParam().arguments);
  EXPECT_TRUE(outcome.handled);
  ASSERT_TRUE(outcome.answer.has_value());
  ASSERT_FALSE(outcome.answer->has_value());
  EXPECT_EQ(outcome.answer->error(), GetParam().error);
  // The zero count alone could hide a store of zero; the empty title history also shows that no
  // title update was made.
  EXPECT_EQ(outcome.stored_count, 0u);
  EXPECT_TRUE(outcome.titles.empty());
}

// The values lie just outside what a 32-bit unsigned count can hold or have the wrong type:
// 4294967296 is one above the largest value. A text "3" is refused and not converted, null is a
// type error, and a missing key has a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadgeCountArgumentErrors,
    ::testing::Values(
        ArgumentCase{"negative", Json{{"count", -1}},
                     argument_error("invalid value: integer `-1`, expected u32")},
        ArgumentCase{"fractional", Json{{"count", 1.5}},
                     argument_error("invalid type: floating point `1.5`, expected u32")},
        ArgumentCase{"text", Json{{"count", "3"}},
                     argument_error("invalid type: string \"3\", expected u32")},
        ArgumentCase{"too_large", Json{{"count", 4294967296}},
                     argument_error("invalid value: integer `4294967296`, expected u32")},
        ArgumentCase{"null", Json{{"count", nullptr}},
                     argument_error("invalid type: null, expected u32")},
        ArgumentCase{"missing", Json{{"total", 3}},
                     argument_error("command set_tray_badge_count missing required key count")},
        ArgumentCase{"no_arguments", Json::object(),
                     argument_error("command set_tray_badge_count missing required key count")}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// An accepted call, with the count it must store and the title it must leave; an empty title means
// the icon shows no text.
struct AcceptedCase {
  const char* label;
  Json arguments;
  std::uint32_t count;
  std::optional<std::string> title;
};

class BadgeCountAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(BadgeCountAccepted, StoresTheCountAndAnswersNull) {
  const auto outcome = dispatch("set_tray_badge_count", GetParam().arguments);
  EXPECT_TRUE(outcome.handled);
  ASSERT_TRUE(outcome.answer.has_value());
  ASSERT_TRUE(outcome.answer->has_value()) << outcome.answer->error();
  // The first dereference opens the optional and the second the result, so this compares the JSON
  // value itself.
  EXPECT_EQ(**outcome.answer, Json(nullptr));
  EXPECT_EQ(outcome.stored_count, GetParam().count);
  // Needed before `back()`, which must not be called on an empty vector.
  ASSERT_FALSE(outcome.titles.empty());
  EXPECT_EQ(outcome.titles.back(), GetParam().title);
}

// The largest 32-bit value must pass unchanged. Zero is stored like other counts but clears the
// title, since `tray_title_text` gives no text for a zero count without a marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadgeCountAccepted,
    ::testing::Values(AcceptedCase{"largest", Json{{"count", 4294967295u}}, 4294967295u,
                                   "4294967295"},
                      AcceptedCase{"zero", Json{{"count", 0}}, 0, std::nullopt},
                      AcceptedCase{"extra_keys_ignored",
                                   Json{{"count", 7}, {"letterId", "x"}, {"a", nullptr}}, 7, "7"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(BadgeCountCommand, WithoutATrayAnswersTheBodysError) {
  const auto outcome = dispatch("set_tray_badge_count", Json{{"count", 4}}, false);
  EXPECT_TRUE(outcome.handled);
  ASSERT_TRUE(outcome.answer.has_value());
  ASSERT_FALSE(outcome.answer->has_value());
  EXPECT_EQ(outcome.answer->error(), "tray icon not available");
  // The argument 4 was valid, but the icon is checked before the store, so the count keeps its
  // initial zero.
  EXPECT_EQ(outcome.stored_count, 0u);
}

class UnknownCommandNames : public ::testing::TestWithParam<const char*> {};

// An unknown name must return false and leave the call unanswered, because the framework gives the
// reply in that case; `PageRoute` covers that reply.
TEST_P(UnknownCommandNames, AreLeftUnansweredForTheFramework) {
  const auto outcome = dispatch(GetParam(), Json{{"count", 3}});
  EXPECT_FALSE(outcome.handled);
  EXPECT_FALSE(outcome.answered);
  EXPECT_EQ(outcome.stored_count, 0u);
  EXPECT_TRUE(outcome.titles.empty());
}

// Near misses show that names are compared exactly: letter case, spaces at either end, one
// character too few or too many, an empty name and a prefixed one.
INSTANTIATE_TEST_SUITE_P(Cases, UnknownCommandNames,
                         ::testing::Values("Set_tray_badge_count", "SET_TRAY_BADGE_COUNT",
                                           "set_tray_badge_count ", " set_tray_badge_count",
                                           "set_tray_badge_coun", "set_tray_badge_countt", "",
                                           "plugin:tray|set_tray_badge_count", "unknown"));

// Through the page's own route, from a page of the service, in an application with a tray.
struct RoutedCall {
  std::optional<framework::Result<Json>> answer;
  std::vector<std::optional<std::string>> titles;
};

RoutedCall invoke_from_page(std::string_view command, Json arguments) {
  FakeApplication application;
  application.builder().register_shared_state(std::make_shared<TrayTitle>());
  // Here the framework calls the dispatcher itself, unlike in `dispatch`, where the test does.
  application.builder().set_command_dispatcher(dispatch_page_command);
  application.builder().set_setup_hook(setup_tray);
  RoutedCall routed;
  EXPECT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    routed.answer =
                        fake.invoke("main", command, std::move(arguments), service_page);
                    // The icon is dereferenced without a check, so this helper depends on
                    // `setup_tray` having succeeded.
                    routed.titles = fake.tray_icon(tray_icon_id)->title_history;
                  })
                  .has_value());
  return routed;
}

class PageRoute : public ::testing::TestWithParam<const char*> {};

// The name is repeated in the error exactly as it was sent, including a trailing space.
TEST_P(PageRoute, UnknownNamesAreAnsweredCommandNotFound) {
  const auto routed = invoke_from_page(GetParam(), Json{{"count", 3}});
  ASSERT_TRUE(routed.answer.has_value());
  ASSERT_FALSE(routed.answer->has_value());
  EXPECT_EQ(routed.answer->error(), "Command " + std::string(GetParam()) + " not found");
  EXPECT_TRUE(routed.titles.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PageRoute,
                         ::testing::Values("Set_tray_badge_count", "set_tray_badge_count ",
                                           "unknown"));

TEST(PageRouteBadgeCount, IsAnsweredNullAndSetsTheTitle) {
  const auto routed = invoke_from_page("set_tray_badge_count", Json{{"count", 12}});
  ASSERT_TRUE(routed.answer.has_value());
  ASSERT_TRUE(routed.answer->has_value()) << routed.answer->error();
  EXPECT_TRUE((*routed.answer)->is_null());
  // Comparing the whole history shows that one call sets the title once, with no step in between.
  EXPECT_EQ(routed.titles, (std::vector<std::optional<std::string>>{"12"}));
}

// A command for a runtime worker that waits until the test lets it answer, and says where it ran.
std::promise<void> worker_may_answer;
// At namespace scope because the table holds a plain function pointer, which cannot carry captured
// state.
std::shared_future<void> worker_gate;

// Waits for the gate before reading the argument, so the success and the error answer both come
// after the test has let the worker go on.
void run_on_worker_for_test(framework::CommandCall&& call) {
  worker_gate.wait();
  const auto flag = framework::command_argument<bool>(call, "enabled");
  if (!flag) {
    framework::answer_command(std::move(call), std::unexpected(flag.error()));
    return;
  }
  framework::answer_command(std::move(call), Json(*flag));
}

// Pairs the command name with the test's own function, so these cases exercise the dispatching and
// not a real command.
constexpr std::array<PageCommand, 1> worker_table{
    {{"set_launch_at_login", CommandRuns::OnRuntimeWorker, &run_on_worker_for_test}}};

struct WorkerCase {
  const char* label;
  Json arguments;
  framework::Result<Json> answer;
};

class RuntimeWorkerCommands : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(RuntimeWorkerCommands, AreHandledAtOnceAndAnsweredFromTheWorker) {
  // A promise can be fulfilled just once, so each case starts with a new one and a gate that is
  // closed again.
  worker_may_answer = std::promise<void>();
  worker_gate = worker_may_answer.get_future().share();
  // Carries the thread id along with the answer, since the thread that replied cannot be told from
  // the answer alone.
  std::promise<std::pair<framework::Result<Json>, std::thread::id>> answered;
  auto answer = answered.get_future();
  FakeApplication application;
  bool handled = false;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    framework::CommandCall call(
                        fake.application(), "set_launch_at_login", GetParam().arguments, "main",
                        "main", [&answered](framework::Result<framework::CommandValue> result) {
                          answered.set_value({framework::testing::json_answer(std::move(result)),
                                              std::this_thread::get_id()});
                        });
                    // The gate is still closed here. If the command ran on this thread, the call
                    // would wait for a gate that is opened further down and would not return.
                    handled = dispatch_from_table(call, worker_table);
                    // With a zero wait this just looks at the state: the call has been handled,
                    // yet no answer can exist before the gate opens.
                    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)),
                              std::future_status::timeout);
                    worker_may_answer.set_value();
                    // Waits inside the run, so the application is still there while the worker
                    // answers.
                    answer.wait();
                  })
                  .has_value());
  EXPECT_TRUE(handled);
  const auto [result, thread] = answer.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(result, GetParam().answer);
}

// One case returns the argument as the value, the other fails on a missing key; both must travel
// from the worker to the reply callback.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeWorkerCommands,
    ::testing::Values(WorkerCase{"value", Json{{"enabled", true}}, Json(true)},
                      WorkerCase{
                          "argument_error", Json::object(),
                          std::unexpected(std::string("invalid args `enabled` for command "
                                                      "`set_launch_at_login`: command "
                                                      "set_launch_at_login missing required key "
                                                      "enabled"))}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(PageCommandTable, NamesAreUnique) {
  const auto commands = page_commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Starting at i + 1 compares each pair once and no entry with itself: three commands give the
    // pairs 0-1, 0-2 and 1-2.
    for (std::size_t j = i + 1; j < commands.size(); ++j) {
      EXPECT_NE(commands[i].name, commands[j].name);
    }
  }
  // With an empty table the loops would compare nothing and the test would pass without proving
  // anything.
  EXPECT_FALSE(commands.empty());
}

}  // namespace
}  // namespace scrivan::shell

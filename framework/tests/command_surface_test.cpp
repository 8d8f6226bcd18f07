// The command surface through the real router: command tables, failure boundaries, calls dropped
// unanswered, resources and their lifetimes, and channels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "framework/channel.hpp"
#include "framework/command_table.hpp"
#include "framework/resources.hpp"
#include "resource_table.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

// A host object handed to the page.
struct Counter {
  // Starts at 0 and is raised by each bump, so the answers 1 and then 2 show that both calls
  // reached the same object.
  int value = 0;
};
// Exists to be asked for under the id of a Counter, to show that a lookup checks the type as well
// as the id.
struct OtherKind {};

// Registered twice below, once at once and once on a worker, because an exception ends in a
// different error text on each path.
Result<Json> throw_now(const CommandCall&) {
  throw std::runtime_error("boom");
}

// Moves the call into a local that is destroyed at the closing brace. Nothing answers it, so the
// rejection the page sees comes from the destruction of the call.
void drop_the_call(CommandCall&& call) {
  [[maybe_unused]] CommandCall taken = std::move(call);
}

// Runs ahead of add_counter in the table entry. Its value becomes the second parameter there, so
// the body never sees a call whose "life" could not be read.
Result<std::uint32_t> read_life(const CommandCall& call) {
  return command_argument<std::uint32_t>(call, "life");
}

// The number is cast directly to the lifetime. The tests send 0 for page, 1 for window and 2 for
// application, so the order of that enumeration matters here. The answer is the new resource's id.
Result<Json> add_counter(const CommandCall& call, std::uint32_t life) {
  return Json(add_resource(call, static_cast<ResourceLife>(life), std::make_shared<Counter>()));
}

// Finds the object through the "rid" argument and passes a failed lookup on unchanged. It runs on
// a worker, and the tests wait for each answer before they send the next bump.
Result<Json> bump_counter(const CommandCall& call) {
  auto counter = resource_argument<Counter>(call);
  if (!counter)
    return std::unexpected(counter.error());
  return Json(++(*counter)->value);
}

Result<Json> read_other_kind(const CommandCall& call) {
  auto other = resource_argument<OtherKind>(call);
  if (!other)
    return std::unexpected(other.error());
  return Json(nullptr);
}

// Stops at the first send that fails and returns that error. With both sent, the empty result
// reaches the page as null.
Result<void> send_two_messages(const CommandCall&, Channel channel) {
  if (auto sent = channel.send("first"); !sent)
    return sent;
  return channel.send(Json{{"second", true}});
}

// The key given here is the one quoted in the refusals for a malformed channel.
Result<Channel> read_handler(const CommandCall& call) {
  return command_channel(call, "handler");
}

Result<Bytes> three_bytes(const CommandCall&) {
  return Bytes{1, 2, 3};
}

// Granted names of the "image" facility serve as the probe's commands.
constexpr PageCommand probe_commands[] = {
    command_entry<throw_now>("new", CommandRuns::AtOnce),
    command_entry<throw_now>("from_bytes", CommandRuns::OnRuntimeWorker),
    {"from_path", CommandRuns::AtOnce, &drop_the_call},
    command_entry<read_life, add_counter>("rgba", CommandRuns::AtOnce),
    command_entry<bump_counter>("size", CommandRuns::OnRuntimeWorker),
};
// The facilities return spans over these arrays, so the tables must outlive them; as namespace
// constants they last for the whole process.
constexpr PageCommand probe_menu_commands[] = {
    command_entry<read_handler, send_two_messages>("new", CommandRuns::AtOnce),
    command_entry<read_other_kind>("items", CommandRuns::AtOnce),
    command_entry<three_bytes>("create_default", CommandRuns::AtOnce),
};

// The page name is the part between "plugin:" and the bar, so the entry "size" is called as
// "plugin:image|size".
class ProbeFacility : public Facility {
 public:
  std::string_view page_name() const override { return "image"; }
  std::span<const PageCommand> page_commands() const override { return probe_commands; }
};
class ProbeMenuFacility : public Facility {
 public:
  std::string_view page_name() const override { return "menu"; }
  std::span<const PageCommand> page_commands() const override { return probe_menu_commands; }
};

using test::invoke_and_wait;

// Starts a new application with both probe facilities and returns its exit code. Callers expect 0,
// which shows that failing commands did not end the run.
int run_probe(std::function<void(testing::FakeBackend&)> scenario) {
  test::TestApp app;
  app.builder->add_facility(std::make_unique<ProbeFacility>())
      .add_facility(std::make_unique<ProbeMenuFacility>());
  return app.run(std::move(scenario));
}

// Wraps the text as a failed result, so a test compares the whole outcome and a surprising success
// shows up as a mismatch.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

TEST(CommandSurface, AThrowingBodyRejectsOnlyThatCall) {
  EXPECT_EQ(run_probe([](testing::FakeBackend& fake) {
              // Run at once, the exception is caught where its message is still known, so "boom"
              // is part of the answer.
              EXPECT_EQ(fake.invoke("main", "plugin:image|new", Json::object()),
                        refused("command plugin:image|new failed: boom"));
              // On a worker the exception destroys the unanswered call on its way out, so the page
              // gets the general text without "boom".
              EXPECT_EQ(invoke_and_wait(fake, "plugin:image|from_bytes", Json::object()),
                        refused("command plugin:image|from_bytes ended without an answer"));
              // The process and the router carry on.
              EXPECT_EQ(fake.invoke("main", "plugin:image|rgba", {{"life", 0}}).has_value(), true);
            }),
            0);
}

TEST(CommandSurface, AThrowingWorkerTaskLeavesTheWorkersRunning) {
  // Atomic because several workers may raise it at once while this thread reads it.
  std::atomic<int> ran{0};
  EXPECT_EQ(run_probe([&](testing::FakeBackend& fake) {
              // More throwing tasks than workers: each worker survives its own.
              for (int i = 0; i < 8; ++i)
                spawn_async_task(fake.application(), [] { throw std::runtime_error("task"); });
              // Queued behind the throwing tasks, so these eight run only if workers are left to
              // take them.
              for (int i = 0; i < 8; ++i)
                spawn_async_task(fake.application(), [&ran] { ++ran; });
              // Waits in steps of 1 ms, at most 5000 of them, so lost workers lead to a failed
              // check after some seconds and not to a hang.
              for (int i = 0; i < 5000 && ran < 8; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }),
            0);
  EXPECT_EQ(ran.load(), 8);
}

TEST(CommandSurface, ACallDroppedUnansweredRejectsThePagesPromise) {
  EXPECT_EQ(run_probe([](testing::FakeBackend& fake) {
              EXPECT_EQ(fake.invoke("main", "plugin:image|from_path", Json::object()),
                        refused("command plugin:image|from_path ended without an answer"));
            }),
            0);
}

TEST(CommandSurface, NamesOutsideTheTableAreNotFound) {
  EXPECT_EQ(run_probe([](testing::FakeBackend& fake) {
              // The error gives just the name after the bar, although the call used the full form.
              EXPECT_EQ(fake.invoke("main", "plugin:menu|popup", Json::object()),
                        refused("Command popup not found"));
              EXPECT_EQ(fake.invoke("main", "plugin:menu|append", Json::object()),
                        refused("Command append not found"));
            }),
            0);
}

TEST(CommandSurface, BytesAnswersReachThePage) {
  EXPECT_EQ(run_probe([](testing::FakeBackend& fake) {
              EXPECT_EQ(fake.invoke("main", "plugin:menu|create_default", Json::object()),
                        Result<Json>(Json::array({1, 2, 3})));
            }),
            0);
}

TEST(Resources, IdsAreNeverZeroAndNameTheirObjectUntilClosed) {
  EXPECT_EQ(
      run_probe([](testing::FakeBackend& fake) {
        const auto rid = fake.invoke("main", "plugin:image|rgba", {{"life", 0}});
        ASSERT_TRUE(rid.has_value());
        ASSERT_TRUE(rid->is_number_unsigned());
        EXPECT_NE(rid->get<std::uint32_t>(), 0u);
        const auto second = fake.invoke("main", "plugin:image|rgba", {{"life", 0}});
        // Both counters have the same type and lifetime, so their ids alone tell them apart.
        EXPECT_NE(*second, *rid);
        // The answers 1 and 2 show that the id leads to the stored object itself and not to a
        // copy.
        EXPECT_EQ(invoke_and_wait(fake, "plugin:image|size", {{"rid", *rid}}), Result<Json>(1));
        EXPECT_EQ(invoke_and_wait(fake, "plugin:image|size", {{"rid", *rid}}), Result<Json>(2));
        // Another type under the same id is no such object.
        const auto invalid = "The resource id " + rid->dump() + " is invalid.";
        EXPECT_EQ(fake.invoke("main", "plugin:menu|items", {{"rid", *rid}}), refused(invalid));
        EXPECT_EQ(fake.invoke("main", "plugin:resources|close", {{"rid", *rid}}),
                  Result<Json>(nullptr));
        EXPECT_EQ(invoke_and_wait(fake, "plugin:image|size", {{"rid", *rid}}), refused(invalid));
        // Closing is not repeatable: the first close removed the entry, so the second gets the
        // same error as an unknown id.
        EXPECT_EQ(fake.invoke("main", "plugin:resources|close", {{"rid", *rid}}), refused(invalid));
        EXPECT_EQ(fake.invoke("main", "plugin:resources|close", {{"rid", 0}}),
                  refused("The resource id 0 is invalid."));
        // Refused while the argument is read, before any lookup, hence a different text from that
        // for an unknown id.
        EXPECT_EQ(fake.invoke("main", "plugin:resources|close", {{"rid", "1"}}),
                  refused("invalid args `rid` for command `close`: invalid "
                          "type: string \"1\", expected u32"));
      }),
      0);
}

TEST(Resources, APageResourceEndsWithItsDocumentOthersStay) {
  EXPECT_EQ(
      run_probe([](testing::FakeBackend& fake) {
        const auto page = *fake.invoke("main", "plugin:image|rgba", {{"life", 0}});
        const auto window = *fake.invoke("main", "plugin:image|rgba", {{"life", 1}});
        const auto app = *fake.invoke("main", "plugin:image|rgba", {{"life", 2}});
        // Committed is the stage that ends the old document's resources. Started and Finished are
        // not delivered, so neither is needed for it.
        fake.deliver_page_load("main", std::string(test::service_root) + "next",
                               PageLoadStage::Committed);
        EXPECT_EQ(invoke_and_wait(fake, "plugin:image|size", {{"rid", page}}),
                  refused("The resource id " + page.dump() + " is invalid."));
        EXPECT_EQ(invoke_and_wait(fake, "plugin:image|size", {{"rid", window}}), Result<Json>(1));
        EXPECT_EQ(invoke_and_wait(fake, "plugin:image|size", {{"rid", app}}), Result<Json>(1));
      }),
      0);
}

TEST(ResourceTable, TablesEndWithTheirPageWindowOrApplication) {
  detail::ResourceTable table;
  const auto type = std::type_index(typeid(Counter));
  auto object = std::make_shared<Counter>();
  // Watches the object without owning it, which lets the test see when the table lets go.
  std::weak_ptr<Counter> watched = object;
  const auto page = table.add(ResourceLife::Page, "main", type, object);
  const auto window = table.add(ResourceLife::Window, "main", type, std::make_shared<Counter>());
  // An application object is stored with an empty window label, as it belongs to no single window.
  const auto app = table.add(ResourceLife::Application, {}, type, std::make_shared<Counter>());
  // Gives up the test's own share, leaving the table as the last owner. Otherwise the expiry check
  // below could not succeed.
  object.reset();
  EXPECT_NE(table.find("main", page, type), nullptr);
  // Page and window objects are the calling window's only; application objects everyone's.
  EXPECT_EQ(table.find("other", page, type), nullptr);
  EXPECT_EQ(table.find("other", window, type), nullptr);
  EXPECT_NE(table.find("other", app, type), nullptr);
  // Ends both page and window objects of "main", while the application object stays until clear.
  table.forget_window("main");
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(table.find("main", window, type), nullptr);
  EXPECT_NE(table.find("main", app, type), nullptr);
  table.clear();
  EXPECT_EQ(table.find("main", app, type), nullptr);
}

TEST(Channels, MessagesCarryTheirIndexUnderBothKeys) {
  EXPECT_EQ(
      run_probe([](testing::FakeBackend& fake) {
        EXPECT_EQ(fake.invoke("main", "plugin:menu|new", {{"handler", "__CHANNEL__:77"}}),
                  Result<Json>(nullptr));
        // Can be read straight away, because the command runs at once and has sent both messages
        // before invoke returns.
        const auto delivered = fake.delivered_events("main");
        ASSERT_EQ(delivered.size(), 2u);
        // The handler is the number from the channel text, and the message's position appears as
        // both index and id, counting from 0.
        EXPECT_EQ(delivered[0], (Json{{"handler", 77},
                                      {"event", {{"message", "first"}, {"index", 0}, {"id", 0}}}}));
        EXPECT_EQ(delivered[1],
                  (Json{{"handler", 77},
                        {"event", {{"message", {{"second", true}}}, {"index", 1}, {"id", 1}}}}));
      }),
      0);
}

TEST(Channels, OnlyTheChannelFormIsAccepted) {
  const std::string prefix = "invalid args `handler` for command `new`: ";
  // In turn: no number, a letter, a sign, a wrong prefix, a trailing space, and 2^32, one past the
  // largest id that the line after the loop accepts.
  for (const auto* text : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:-1", "CHANNEL:1",
                           "__CHANNEL__:1 ", "__CHANNEL__:4294967296"}) {
    EXPECT_FALSE(parse_channel_text(text).has_value()) << text;
  }
  EXPECT_EQ(parse_channel_text("__CHANNEL__:4294967295"), 4294967295u);
  EXPECT_EQ(run_probe([&](testing::FakeBackend& fake) {
              EXPECT_EQ(fake.invoke("main", "plugin:menu|new", {{"handler", "7"}}),
                        refused(prefix + "invalid channel value `7`, expected a string in the "
                                         "`__CHANNEL__:ID` format"));
              EXPECT_EQ(fake.invoke("main", "plugin:menu|new", {{"handler", 7}}),
                        refused(prefix + "invalid type: integer `7`, expected a string"));
              // Both calls were refused while the channel was read, so the body never ran and
              // nothing was sent.
              EXPECT_TRUE(fake.delivered_events("main").empty());
            }),
            0);
}

TEST(CommandCallLifetime, DestroyedUnansweredRejectsOnceMovedOrAnsweredNot) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    // Declared outside the inner blocks, because the callback writes to it while the calls are
    // being destroyed at the end of each block.
    std::vector<Result<CommandValue>> answers;
    {
      CommandCall call(fake.application(), "plugin:x|y", {}, "main", "main",
                       [&](Result<CommandValue> answer) { answers.push_back(std::move(answer)); });
      // Both calls are destroyed at the end of this block, but the duty to answer has moved, so
      // just one rejection arrives.
      CommandCall moved = std::move(call);
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error(), "command plugin:x|y ended without an answer");
    {
      CommandCall call(fake.application(), "z", {}, "main", "main",
                       [&](Result<CommandValue> answer) { answers.push_back(std::move(answer)); });
      // Answered before the block ends, so destruction adds nothing: the count goes from 1 to 2
      // and not to 3.
      answer_command(std::move(call), Json(1));
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1].has_value());
  });
}

}  // namespace
}  // namespace scrivan::framework

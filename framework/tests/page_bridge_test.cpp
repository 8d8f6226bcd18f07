/*
 * Runs page messages, events and web process failures through a fake backend and checks what the
 * page gets back, what goes to standard error and what reaches the command dispatcher. Each test
 * sets its dispatcher or hook on the builder before run, then acts inside a scenario that receives
 * the fake backend. Sending a message yields a handle by which its reply is looked up, after
 * run_posted_tasks where an answer may still be queued. A message must first carry its document's
 * key, or the page hears nothing; a keyed message that can't be read is rejected with a reason,
 * and only a readable one gets to the dispatcher.
 */
#include "page_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Compared with the whole captured text, so a second line or any extra word fails the test as
// well.
constexpr std::string_view mismatch_line = "Page call dropped: call key mismatch\n";
constexpr std::string_view hello = R"({"hello":true})";

// Two levels give "[[]]": the innermost array is empty, and the text is twice as long as the
// depth. Building text instead of a Json value keeps even a million levels cheap to make.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(PageBridge, DropsCallsWithoutTheRightKeyWithOneLineAndNoAnswer) {
  test::TestApp app;
  bool dispatched = false;
  // The assignment is also the return value, so the dispatcher records the call and claims it as
  // handled in one step.
  app.builder->set_command_dispatcher([&](CommandCall&) { return dispatched = true; });
  app.run([&](testing::FakeBackend& fake) {
    (void)fake.send_call("main", "unknown", Json::object());  // the document and its key
    // Clears whatever the first, correctly keyed call set, so that the check at the end speaks
    // only of the messages below.
    dispatched = false;
    const auto key = fake.document_key("main");
    // The second message holds the right key, but behind the other members, and still counts as a
    // mismatch: the key has to open the message. The third is cut to 31 of the 32 characters, so a
    // matching beginning is not enough.
    const std::vector<std::string> messages{
        R"({"key":"00000000000000000000000000000000","cmd":"own","args":{}})",
        R"({"cmd":"own","args":{},"key":")" + key + R"("})",
        R"({"key":")" + key.substr(0, 31) + R"(","cmd":"own"})",
        "not json",
        R"({"key":7,"cmd":"own"})",
        ""};
    for (const auto& message : messages) {
      // Captured afresh for each message, which ties exactly one line to each of them.
      CaptureStderr();
      const auto sent = fake.deliver_page_message("main", message);
      // Runs anything the message may have queued before looking, so a late answer or a late
      // dispatch would be noticed.
      fake.run_posted_tasks();
      EXPECT_EQ(GetCapturedStderr(), mismatch_line) << message;
      EXPECT_EQ(fake.reply_to(sent), std::nullopt) << message;
    }
    EXPECT_FALSE(dispatched);
  });
}

TEST(PageBridge, EachDocumentGetsItsOwnKeyOnItsFirstMessageOnly) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    fake.commit_document("main", test::service_root);
    const auto first = fake.deliver_page_message("main", hello);
    const auto again = fake.deliver_page_message("main", hello);
    // Both replies are dereferenced below, so the scenario stops here if either is missing.
    ASSERT_TRUE(fake.reply_to(first) && fake.reply_to(again));
    const auto key = fake.reply_to(first)->text;
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Page code or a frame posting the same text later learns nothing.
    EXPECT_EQ(*fake.reply_to(again), (testing::FakeBackend::Reply{true, ""}));

    // Another page in the same window is a new document: it gets a fresh key, and the earlier one
    // stops working.
    fake.commit_document("main", std::string(test::service_root) + "letters");
    const auto next = fake.deliver_page_message("main", hello);
    EXPECT_NE(fake.reply_to(next)->text, key);
    EXPECT_EQ(fake.reply_to(next)->text.size(), 32u);

    // A call still carrying the previous document's key is dropped, and is no key mismatch.
    CaptureStderr();
    const auto stale =
        fake.deliver_page_message("main", R"({"key":")" + key + R"(","cmd":"own","args":{}})");
    fake.run_posted_tasks();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(fake.reply_to(stale), std::nullopt);
  });
}

struct MalformedCall {
  std::string name;
  // Raw text that follows the key. It begins with the quote that closes the key's string, which
  // lets a case hold broken JSON that no Json value could express.
  std::string after_key;
  std::string rejection;  // exact, or the start when it ends with ": "
};

class PageBridgeMalformed : public ::testing::TestWithParam<MalformedCall> {};

// Unlike a key mismatch, these calls get an answer: a rejection that says what is wrong, with
// nothing on standard error and nothing dispatched.
TEST_P(PageBridgeMalformed, AKeyedCallThatCannotBeReadIsRejectedWithWhatIsWrong) {
  test::TestApp app;
  bool dispatched = false;
  app.builder->set_command_dispatcher([&](CommandCall&) { return dispatched = true; });
  app.run([&](testing::FakeBackend& fake) {
    CaptureStderr();
    const auto sent = fake.send_call_text("main", GetParam().after_key);
    fake.run_posted_tasks();
    EXPECT_EQ(GetCapturedStderr(), "");
    const auto reply = fake.reply_to(sent);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->resolved);
    const auto& expected = GetParam().rejection;
    // An expected text ending in ": " stands for a reason worded elsewhere, so only the start is
    // compared, and the next check demands that some reason does follow.
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(reply->text.starts_with(expected)) << reply->text;
      EXPECT_GT(reply->text.size(), expected.size());
    } else {
      EXPECT_EQ(reply->text, expected);
    }
  });
  EXPECT_FALSE(dispatched);
}

// The message object counts as one level, so 512 nested arrays make 513 and just miss the limit of
// 512. The million levels show that the depth is refused cleanly even where a recursive reader
// could run out of stack. The TooLarge string is 17 times 2^20 characters, past the 16 MiB limit
// before the rest of the message is counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageBridgeMalformed,
    ::testing::Values(
        MalformedCall{"LoneSurrogate", R"(","cmd":"own","args":{"letterId":"\ud800"}})",
                      "The call is not valid JSON: "},
        MalformedCall{"NumberOutOfRange", R"(","cmd":"own","args":{"count":1e400}})",
                      "The call is not valid JSON: number overflow parsing '1e400'"},
        MalformedCall{"NestedAMillionLevels",
                      R"(","cmd":"own","args":)" + nested_arrays(1'000'000) + "}",
                      "The call is nested deeper than 512 levels"},
        MalformedCall{"JustOverTheDepth", R"(","cmd":"own","args":)" + nested_arrays(512) + "}",
                      "The call is nested deeper than 512 levels"},
        MalformedCall{"TooLarge",
                      R"(","cmd":"own","args":")" + std::string(17u << 20, 'a') + R"("})",
                      "The call is larger than 16 MiB"},
        MalformedCall{"Truncated", R"(","cmd":"own","args":{)", "The call is not valid JSON: "},
        MalformedCall{"NoCommand", R"(","args":{}})", "The call names no command"},
        MalformedCall{"CommandNotAString", R"(","cmd":5})", "The call names no command"},
        MalformedCall{"BodyNotBase64", R"(","cmd":"own","body":"***"})",
                      "The call's body is not Base64 text"},
        MalformedCall{"HeaderNotAString", R"(","cmd":"own","headers":{"path":1}})",
                      "The call's header path is not a string"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(PageBridge, ArgumentsAtTheDepthLimitArrive) {
  test::TestApp app;
  // Stays empty if the dispatcher is never reached, which a plain Json could not tell from a null
  // argument.
  std::optional<Json> arrived;
  app.builder->set_command_dispatcher([&](CommandCall& call) {
    // Taken before the call is moved into answer_command on the next line.
    arrived = call.arguments();
    answer_command(std::move(call), Json(nullptr));
    return true;
  });
  app.run([&](testing::FakeBackend& fake) {
    // The message object is one level, the arguments the other 511.
    const auto sent =
        fake.send_call_text("main", R"(","cmd":"own","args":)" + nested_arrays(511) + "}");
    fake.run_posted_tasks();
    EXPECT_EQ(fake.answer_of("main", sent), Result<Json>(Json(nullptr)));
  });
  ASSERT_TRUE(arrived.has_value());
  // The two checks together pin the depth at exactly 511: not deeper than 511, yet deeper than
  // 510, so nothing was cut off on the way.
  EXPECT_FALSE(detail::nested_deeper_than(*arrived, 511));
  EXPECT_TRUE(detail::nested_deeper_than(*arrived, 510));
}

TEST(PageBridge, ABodyAndHeadersReachTheCallAndBytesTravelBack) {
  test::TestApp app;
  std::optional<Bytes> body;
  std::optional<std::string> path;
  Json arguments;
  // Everything is read from the call first, because answer_command_bytes consumes it.
  app.builder->set_command_dispatcher([&](CommandCall& call) {
    body = call.body();
    path = call.header("path");
    arguments = call.arguments();
    answer_command_bytes(std::move(call), Bytes{0, 1, 254, 255});
    return true;
  });
  app.run([&](testing::FakeBackend& fake) {
    const auto sent = fake.send_call_text(
        "main",
        R"(","cmd":"write","args":{},"headers":{"path":"%2Ftmp%2Fa","options":"undefined"},)"
        R"("body":"AAEC/w=="})");
    fake.run_posted_tasks();
    EXPECT_EQ(fake.value_of(sent), Result<CommandValue>(CommandValue(Bytes{0, 1, 254, 255})));
    // A bytes answer travels as the letter b followed by Base64: 0, 1, 254 becomes "AAH+" and the
    // remaining 255 becomes "/w==".
    EXPECT_EQ(fake.reply_to(sent)->text, "bAAH+/w==");
  });
  // "AAEC" decodes to 0, 1, 2 and "/w==" to 255.
  EXPECT_EQ(body, (Bytes{0, 1, 2, 255}));
  // The header arrives as sent; its percent escapes are left for the command to decode.
  EXPECT_EQ(path, "%2Ftmp%2Fa");
  EXPECT_EQ(arguments, Json::object());
}

TEST(PageBridge, AnswersLaterFromAWorkerTask) {
  test::TestApp app;
  app.builder->set_command_dispatcher([](CommandCall& call) {
    answer_command_later(std::move(call), [](CommandCall later) {
      // The argument is read into a local before the call is moved on. A missing key gives an
      // error in place of a bool, and that error becomes the rejection.
      auto enabled = command_argument<bool>(later, "enabled");
      answer_command(std::move(later), enabled ? Result<Json>(Json(*enabled))
                                               : Result<Json>(std::unexpected(enabled.error())));
    });
    return true;
  });
  app.run([](testing::FakeBackend& fake) {
    const auto good = fake.send_call("main", "set_launch_at_login", {{"enabled", true}});
    const auto bad = fake.send_call("main", "set_launch_at_login", Json::object());
    // The answers come from another thread, so the loop sleeps and runs posted tasks until both
    // are there. It gives up after 2000 turns, about two seconds or more, so a lost answer fails
    // the test instead of hanging it.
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

TEST(PageBridge, AnAnswerWhoseDocumentHasGoneIsDropped) {
  test::TestApp app;
  std::vector<CommandCall> held;
  app.builder->set_command_dispatcher([&](CommandCall& call) {
    // Moving the call out and returning true claims it without answering, so the test can answer
    // after the document has changed.
    held.push_back(std::move(call));
    return true;
  });
  app.run([&](testing::FakeBackend& fake) {
    const auto before = fake.send_call("main", "own", Json::object());
    const auto kept = fake.send_call("main", "own", Json::object());
    fake.commit_document("main", "https://elsewhere.example/");
    const auto after = fake.send_call("main", "own", Json::object(), "https://elsewhere.example/");
    // Both held calls are indexed below, so their number has to be certain first.
    ASSERT_EQ(held.size(), 2u);  // the remote page's call is refused before the dispatcher
    EXPECT_TRUE(fake.answer_of("main", after).has_value());
    answer_command(std::move(held[0]), Json("late"));
    // From a worker too.
    std::thread([&] { answer_command(std::move(held[1]), Json("late")); }).join();
    // Gives an answer queued by the worker its chance to arrive; without this the checks below
    // could pass merely because it was still waiting.
    fake.run_posted_tasks();
    EXPECT_FALSE(fake.answer_of("main", before).has_value());
    EXPECT_FALSE(fake.answer_of("main", kept).has_value());
  });
}

TEST(PageBridge, EventsOverTheLimitsAreRefusedAndNeverDelivered) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const Json listen{{"event", "deep"}, {"target", {{"kind", "Any"}}}, {"handler", 9}};
    ASSERT_TRUE(fake.invoke("main", "plugin:event|listen", listen).has_value());
    Json deep = Json::array();
    // Starts from an empty array and wraps it 600 times, which makes 601 levels against a limit of
    // 512.
    for (int level = 0; level < 600; ++level)
      deep = Json::array({std::move(deep)});
    const auto emitted = emit_page_event(fake.application(), "deep", deep);
    EXPECT_EQ(emitted, Result<void>(std::unexpected(
                           std::string("The event payload is nested deeper than 512 levels"))));
    const auto large =
        emit_page_event(fake.application(), "deep", Json(std::string(17u << 20, 'x')));
    EXPECT_EQ(large, Result<void>(
                         std::unexpected(std::string("The event payload is larger than 16 MiB"))));
    // A small payload after both refusals shows that the listener works, so the single delivery
    // below proves that the refused events never went out.
    ASSERT_TRUE(emit_page_event(fake.application(), "deep", Json(1)).has_value());
    fake.run_posted_tasks();
    const auto delivered = fake.delivered_events("main");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["event"]["payload"], 1);
  });
}

TEST(PageBridge, TheScriptCarriesTheWindowLabelAndNoKey) {
  const auto script = detail::bridge_script("main", "__scrivan_deliver_0123");
  EXPECT_NE(script.find(R"(var label = "main";)"), std::string::npos);
  EXPECT_NE(script.find("defineProperty(window, '__scrivan_deliver_0123'"), std::string::npos);
  EXPECT_NE(script.find("__SCRIVAN_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
  EXPECT_EQ(script.find("@"), std::string::npos);
  // The bridge script has to come first among the scripts that run at document start.
  EXPECT_EQ(detail::document_start_scripts("main", "f").front(),
            detail::bridge_script("main", "f"));
}

TEST(PageBridge, Base64RoundTripsAndRefusesWhatIsNotBase64) {
  // The lengths cover each padding form: one byte over a multiple of three ends in "==", two end
  // in "=", and none needs no padding. The four bytes from 255 down also bring in the "/" sign.
  const std::vector<std::pair<Bytes, std::string>> cases{
      {{}, ""},
      {{0}, "AA=="},
      {{0, 1}, "AAE="},
      {{0, 1, 2}, "AAEC"},
      {{255, 254, 253, 252}, "//79/A=="},
      {{'S', 'c', 'r', 'i', 'v', 'a', 'n'}, "U2NyaXZhbg=="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(detail::base64_encode(bytes), text);
    EXPECT_EQ(detail::base64_decode(text), bytes) << text;
  }
  // Refused are wrong lengths, misplaced or surplus padding, data after padding, a space, and the
  // "-" and "_" of the URL-safe alphabet.
  for (const std::string_view bad : {"A", "AA=", "A===", "AA=A", "AA==AAAA", "AA A", "AA-_"})
    EXPECT_EQ(detail::base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace scrivan::framework

namespace scrivan::framework {
namespace {

// Without a hook the framework recovers by itself: one line naming the window and the reason, and
// one navigation back to the window's page.
TEST(PageBridge, AnEndedWebProcessIsOneLineAndTheWindowsPageAgain) {
  test::TestApp app;
  std::string line;
  app.run([&](testing::FakeBackend& fake) {
    CaptureStderr();
    fake.end_web_process("main", "crashed");
    line = GetCapturedStderr();
    EXPECT_EQ(fake.request_log(),
              (std::vector<std::string>{"main navigate " + std::string(test::service_root)}));
  });
  EXPECT_EQ(line, "Web process of window main ended (crashed); loading its page again\n");
}

TEST(PageBridge, AnEndedWebProcessGoesToTheHookWhenThereIsOne) {
  test::TestApp app;
  std::vector<std::string> ended;
  // With a hook set, recovery is the hook's job: the same line is written, but the framework
  // requests no navigation of its own.
  app.builder->set_web_process_ended_hook(
      [&](const WebWindow& window) { ended.push_back(window.label()); });
  app.run([&](testing::FakeBackend& fake) {
    CaptureStderr();
    fake.end_web_process("main", "out of memory");
    EXPECT_EQ(GetCapturedStderr(),
              "Web process of window main ended (out of memory); loading its page again\n");
    EXPECT_TRUE(fake.request_log().empty());
  });
  EXPECT_EQ(ended, (std::vector<std::string>{"main"}));
}

}  // namespace
}  // namespace scrivan::framework

#include <gtest/gtest.h>

#include "framework/commands.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

// Calls need an application handle; one run of the fake backend serves every case.
template <class Body>
void with_application(Body body) {
  test::TestApp app;
  app.run([&](testing::FakeBackend& fake) { body(fake.application()); });
}

CommandCall call_with(const ApplicationHandle& app, std::string name, Json arguments) {
  return CommandCall(app, std::move(name), std::move(arguments), "main", "main", nullptr);
}

struct ArgumentCase {
  const char* type;  // "string", "bool" or "u32"
  Json arguments;
  std::string expected;  // the value as JSON text, or the error text
  bool accepted;
};

class CommandArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

std::string read(const CommandCall& call, std::string_view type, bool& accepted) {
  const auto as_text = [&](auto result) {
    accepted = result.has_value();
    return result ? Json(*result).dump() : result.error();
  };
  if (type == "string")
    return as_text(command_argument<std::string>(call, "value"));
  if (type == "bool")
    return as_text(command_argument<bool>(call, "value"));
  return as_text(command_argument<std::uint32_t>(call, "value"));
}

TEST_P(CommandArgumentTest, ReadsOrRefusesWithTheExactText) {
  const auto& c = GetParam();
  with_application([&](const ApplicationHandle& app) {
    bool accepted = false;
    const auto text = read(call_with(app, "some_command", c.arguments), c.type, accepted);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(text, c.expected);
  });
}

const std::string prefix = "invalid args `value` for command `some_command`: ";
const std::string missing = prefix + "command some_command missing required key value";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandArgumentTest,
    ::testing::Values(
        ArgumentCase{"string", {{"value", "letter-1"}}, "\"letter-1\"", true},
        ArgumentCase{"string", {{"other", "x"}}, missing, false},
        ArgumentCase{"string", Json::object(), missing, false},
        ArgumentCase{"string",
                     {{"value", nullptr}},
                     prefix + "invalid type: null, expected a string",
                     false},
        ArgumentCase{"string",
                     {{"value", 3}},
                     prefix + "invalid type: integer `3`, expected a string",
                     false},
        ArgumentCase{"string",
                     {{"value", true}},
                     prefix + "invalid type: boolean `true`, expected a string",
                     false},
        ArgumentCase{"string", {{"value", "x"}, {"extra", 1}}, "\"x\"", true},
        ArgumentCase{"bool", {{"value", false}}, "false", true},
        ArgumentCase{"bool", Json::object(), missing, false},
        ArgumentCase{
            "bool", {{"value", nullptr}}, prefix + "invalid type: null, expected a boolean", false},
        ArgumentCase{"bool",
                     {{"value", "true"}},
                     prefix + "invalid type: string \"true\", expected a boolean",
                     false},
        ArgumentCase{"bool",
                     {{"value", 1}},
                     prefix + "invalid type: integer `1`, expected a boolean",
                     false},
        ArgumentCase{"u32", {{"value", 0}}, "0", true},
        ArgumentCase{"u32", {{"value", 4294967295u}}, "4294967295", true},
        ArgumentCase{"u32",
                     {{"value", 4294967296u}},
                     prefix + "invalid value: integer `4294967296`, expected u32",
                     false},
        ArgumentCase{
            "u32", {{"value", -1}}, prefix + "invalid value: integer `-1`, expected u32", false},
        ArgumentCase{"u32",
                     {{"value", 1.5}},
                     prefix + "invalid type: floating point `1.5`, expected u32",
                     false},
        ArgumentCase{
            "u32", {{"value", "3"}}, prefix + "invalid type: string \"3\", expected u32", false},
        ArgumentCase{
            "u32", {{"value", nullptr}}, prefix + "invalid type: null, expected u32", false},
        ArgumentCase{"u32", Json::object(), missing, false},
        ArgumentCase{"u32", {{"value", 7}, {"count", "x"}}, "7", true}));

// Numbers as the page sends them: parsed from JSON text, not built in C++.
TEST(CommandArgument, ReadsNumbersParsedFromThePagesText) {
  with_application([](const ApplicationHandle& app) {
    const auto read_u32 = [&](std::string_view text) {
      return command_argument<std::uint32_t>(
          call_with(app, "set_tray_badge_count", Json::parse(text)), "count");
    };
    EXPECT_EQ(read_u32(R"({"count": 4294967295})"), 4294967295u);
    EXPECT_EQ(read_u32(R"({"count": -1})").error(),
              "invalid args `count` for command `set_tray_badge_count`: invalid value: integer "
              "`-1`, expected u32");
    EXPECT_EQ(read_u32(R"({"count": 1.5})").error(),
              "invalid args `count` for command `set_tray_badge_count`: invalid type: floating "
              "point `1.5`, expected u32");
    EXPECT_EQ(read_u32(R"({"count": 4294967296})").error(),
              "invalid args `count` for command `set_tray_badge_count`: invalid value: integer "
              "`4294967296`, expected u32");
  });
}

TEST(CommandState, AbsentStateNamesTheFieldAndTheCommand) {
  struct Unregistered {};
  with_application([](const ApplicationHandle& app) {
    const auto state =
        command_state<Unregistered>(call_with(app, "global_dictation_status", {}), "dictation");
    EXPECT_EQ(state.error(),
              "state not managed for field `dictation` on command `global_dictation_status`. You "
              "must call `.manage()` before using this command");
  });
}

TEST(AnswerCommand, AnswersOnceAndMovedCallsCountAsAnswered) {
  with_application([](const ApplicationHandle& app) {
    std::vector<Result<CommandValue>> answers;
    CommandCall call(app, "x", {}, "main", "main",
                     [&](Result<CommandValue> answer) { answers.push_back(std::move(answer)); });
    CommandCall moved = std::move(call);
    EXPECT_TRUE(call.answered());
    EXPECT_FALSE(moved.answered());
    answer_command(std::move(moved), Json(true));
    answer_command(std::move(moved), std::unexpected(std::string("second")));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<Json>(*answers[0]), Json(true));
  });
}

}  // namespace
}  // namespace scrivan::framework

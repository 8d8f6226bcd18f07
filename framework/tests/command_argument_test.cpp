/*
 * Checks how the JSON arguments of a command call become C++ values, and the exact text returned
 * when they do not. Table rows go through read(), which picks a typed reader by name and flattens
 * its result to text and a flag, so one test body serves every type. Calls are built inside a run
 * of the fake backend, since each needs an application handle. The tests after the tables cover
 * numbers parsed from text, the naming of facility commands, absent state and the rule that a call
 * is answered once.
 */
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
  // The body runs as the scenario, so the handle is used while the application is running.
  app.run([&](testing::FakeBackend& fake) { body(fake.application()); });
}

// Builds a call with no answer callback, because these tests only read from it. The test that
// answers a call constructs its own with a recording callback.
CommandCall call_with(const ApplicationHandle& app, std::string name, Json arguments) {
  return CommandCall(app, std::move(name), std::move(arguments), "main", "main", nullptr);
}

struct ArgumentCase {
  const char* type;  // the reader: see read()
  Json arguments;
  std::string expected;  // the value as JSON text, or the error text
  // Needed beside the text because both outcomes are strings: without it, a value and an error
  // that read alike could not be told apart.
  bool accepted;
};

class CommandArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// Returns either the value as JSON text or the error, and reports through accepted which of the
// two it was. The key is "value" for every type, so the error texts in the tables can share one
// prefix.
std::string read(const CommandCall& call, std::string_view type, bool& accepted) {
  // Generic because each reader returns a different Result type. A value is dumped as JSON, so the
  // string letter-1 comes back with its quotes, while an error is returned as it is.
  const auto as_text = [&](auto result) {
    accepted = result.has_value();
    return result ? Json(*result).dump() : result.error();
  };
  if (type == "string")
    return as_text(command_argument<std::string>(call, "value"));
  if (type == "bool")
    return as_text(command_argument<bool>(call, "value"));
  if (type == "i64")
    return as_text(command_argument<std::int64_t>(call, "value"));
  if (type == "u64")
    return as_text(command_argument<std::uint64_t>(call, "value"));
  if (type == "f64")
    return as_text(command_argument<double>(call, "value"));
  if (type == "array")
    return as_text(command_argument<JsonArray>(call, "value"));
  if (type == "object")
    return as_text(command_argument<JsonObject>(call, "value"));
  if (type == "bytes")
    return as_text(command_argument<Bytes>(call, "value"));
  if (type == "strings")
    return as_text(command_argument<std::vector<std::string>>(call, "value"));
  if (type == "optional u32") {
    // Two layers: the outer Result holds the error, the inner optional says whether a value was
    // given. An absent argument is therefore accepted, and reaching the number takes two
    // dereferences.
    auto read = optional_command_argument<std::uint32_t>(call, "value");
    accepted = read.has_value();
    return read ? (*read ? Json(**read).dump() : "absent") : read.error();
  }
  // Reads a field inside an object argument. Four inputs count as absent: no object, a null
  // object, an object without the field, and a null field. A "value" that is not an object is
  // still an error.
  if (type == "options.flag") {
    auto read = optional_command_field<bool>(call, "value", "flag");
    accepted = read.has_value();
    return read ? (*read ? Json(**read).dump() : "absent") : read.error();
  }
  // Rows named "u32" end here, and so would a misspelt type name, so a new type needs its own
  // branch above.
  return as_text(command_argument<std::uint32_t>(call, "value"));
}

TEST_P(CommandArgumentTest, ReadsOrRefusesWithTheExactText) {
  const auto& c = GetParam();
  with_application([&](const ApplicationHandle& app) {
    bool accepted = false;
    // The arguments are copied into the call, which leaves the shared row unchanged.
    const auto text = read(call_with(app, "some_command", c.arguments), c.type, accepted);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(text, c.expected);
  });
}

const std::string prefix = "invalid args `value` for command `some_command`: ";
// Uses prefix, so it must stay below it: objects in one file are initialised in the order of their
// definitions. The text names the command twice, once from the prefix and once from the reason.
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

// In these braces a list made up of pairs that start with a string becomes a map, and any other
// list a sequence: {{"a", 1}} is a map, {"a", "b"} a sequence. The first row is -(2^53 + 1), which
// a double cannot hold, so it fails if the number ever passes through floating point. For bytes
// and strings the error names the offending element: 256 in a list is refused as u8, while -1 in
// place of the list is refused as a sequence.
INSTANTIATE_TEST_SUITE_P(
    WiderTypes, CommandArgumentTest,
    ::testing::Values(
        ArgumentCase{"i64", {{"value", -9007199254740993LL}}, "-9007199254740993", true},
        ArgumentCase{"i64",
                     {{"value", 18446744073709551615ULL}},
                     prefix + "invalid value: integer `18446744073709551615`, expected i64",
                     false},
        ArgumentCase{"i64",
                     {{"value", 2.5}},
                     prefix + "invalid type: floating point `2.5`, expected i64",
                     false},
        ArgumentCase{"u64", {{"value", 18446744073709551615ULL}}, "18446744073709551615", true},
        ArgumentCase{
            "u64", {{"value", -1}}, prefix + "invalid value: integer `-1`, expected u64", false},
        ArgumentCase{"f64", {{"value", 2.5}}, "2.5", true},
        ArgumentCase{"f64", {{"value", 3}}, "3.0", true},
        ArgumentCase{"f64",
                     {{"value", "2.5"}},
                     prefix + "invalid type: string \"2.5\", expected f64",
                     false},
        ArgumentCase{"array", {{"value", {1, "a", nullptr}}}, "[1,\"a\",null]", true},
        ArgumentCase{"array",
                     {{"value", "x"}},
                     prefix + "invalid type: string \"x\", expected a sequence",
                     false},
        ArgumentCase{"object", {{"value", {{"a", 1}}}}, "{\"a\":1}", true},
        ArgumentCase{"object",
                     {{"value", Json::array()}},
                     prefix + "invalid type: sequence, expected a map",
                     false},
        ArgumentCase{"bytes", {{"value", {0, 127, 255}}}, "[0,127,255]", true},
        ArgumentCase{"bytes", {{"value", Json::array()}}, "[]", true},
        ArgumentCase{"bytes",
                     {{"value", {0, 256}}},
                     prefix + "invalid value: integer `256`, expected u8",
                     false},
        ArgumentCase{"bytes",
                     {{"value", {1, "2"}}},
                     prefix + "invalid type: string \"2\", expected u8",
                     false},
        ArgumentCase{"bytes",
                     {{"value", -1}},
                     prefix + "invalid type: integer `-1`, expected a sequence",
                     false},
        ArgumentCase{"strings", {{"value", {"a", "b"}}}, "[\"a\",\"b\"]", true},
        ArgumentCase{"strings",
                     {{"value", {"a", 1}}},
                     prefix + "invalid type: integer `1`, expected a string",
                     false},
        ArgumentCase{"strings", Json::object(), missing, false},
        ArgumentCase{"optional u32", Json::object(), "absent", true},
        ArgumentCase{"optional u32", {{"value", nullptr}}, "absent", true},
        ArgumentCase{"optional u32", {{"value", 9}}, "9", true},
        ArgumentCase{"optional u32",
                     {{"value", "9"}},
                     prefix + "invalid type: string \"9\", expected u32",
                     false},
        ArgumentCase{"options.flag", Json::object(), "absent", true},
        ArgumentCase{"options.flag", {{"value", nullptr}}, "absent", true},
        ArgumentCase{"options.flag", {{"value", Json::object()}}, "absent", true},
        ArgumentCase{"options.flag", {{"value", {{"flag", nullptr}}}}, "absent", true},
        ArgumentCase{"options.flag", {{"value", {{"flag", true}}}}, "true", true},
        ArgumentCase{"options.flag",
                     {{"value", {{"flag", 1}}}},
                     prefix + "invalid type: integer `1`, expected a boolean",
                     false},
        ArgumentCase{"options.flag",
                     {{"value", "x"}},
                     prefix + "invalid type: string \"x\", expected a map",
                     false}));

// Numbers as the page sends them: parsed from JSON text, not built in C++.
TEST(CommandArgument, ReadsNumbersParsedFromThePagesText) {
  with_application([](const ApplicationHandle& app) {
    // Parsing decides how each number is stored, signed, unsigned or floating point, where the
    // tables fix that through C++ literals. The limits must come out the same either way.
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

// A facility command is named as the page wrote it after its facility; own commands in full.
TEST(CommandArgument, MissingKeyNamesFacilityCommandsWithoutTheirFacility) {
  // Each pair holds the name as called and the full error. For "plugin:menu|text" just the part
  // after the bar appears, in both places where the message names the command.
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:menu|text",
       "invalid args `rid` for command `text`: command text missing required key rid"},
      {"set_tray_badge_count",
       "invalid args `rid` for command `set_tray_badge_count`: command set_tray_badge_count "
       "missing required key rid"},
  };
  with_application([&](const ApplicationHandle& app) {
    // The arguments are an empty object, so the missing key is the reason for refusal in both
    // cases.
    for (const auto& [name, expected] : cases)
      EXPECT_EQ(
          command_argument<std::uint32_t>(call_with(app, name, Json::object()), "rid").error(),
          expected);
  });
}

TEST(CommandState, AbsentStateNamesTheFieldAndTheCommand) {
  // Local to this test, so no other code can have registered state of this type, and the lookup
  // has to fail.
  struct Unregistered {};
  with_application([](const ApplicationHandle& app) {
    // State is looked up by type; "dictation" is the field name quoted in the message.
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
    // The callback collects what it is given, so the size of the vector shows how many answers got
    // through.
    CommandCall call(app, "x", {}, "main", "main",
                     [&](Result<CommandValue> answer) { answers.push_back(std::move(answer)); });
    CommandCall moved = std::move(call);
    // The duty to answer goes along with the move. The emptied call counts as answered, which
    // keeps it from sending a second answer when it is destroyed.
    EXPECT_TRUE(call.answered());
    EXPECT_FALSE(moved.answered());
    answer_command(std::move(moved), Json(true));
    // This call has been used up by the line before, so the second answer must vanish without
    // reaching the callback.
    answer_command(std::move(moved), std::unexpected(std::string("second")));
    // Has to stop the test on a wrong count, because the next line indexes the vector.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<Json>(*answers[0]), Json(true));
  });
}

}  // namespace
}  // namespace scrivan::framework

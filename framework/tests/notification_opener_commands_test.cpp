// The notification and shell page commands on the in-memory backend: what reaches the
// notification service and the link opener, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "configuration/app_context.hpp"
#include "configuration/build_values.hpp"
#include "framework/application.hpp"
#include "framework/facilities/notification.hpp"
#include "framework/facilities/opener.hpp"
#include "framework/testing/fake_backend.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

// Given to each call as the address of the page that makes it.
std::string service_page() {
  return std::string(config::build_values::service_origin) + "/";
}

// Makes the expected error, so the tests compare a refusal by its exact wording.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// One text serves every link that fails the pattern, whatever the reason. The doubled backslashes
// are C++ escapes, so the message itself contains `\w`. The pattern has no `$`, so it decides only
// how a link must begin.
const std::string link_refusal =
    "Scoped command argument at position 0 was found, but failed regex validation "
    "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

// Runs the scenario with the notification and opener facilities on a fresh fake.
void run_with_facilities(std::function<void(testing::FakeBackend&)> scenario,
                         std::function<void(testing::FakeBackend&)> arrange = {}) {
  // Both hooks have to be applied before the backend moves into the builder, because `owned` is
  // null afterwards. Unlike the builder, `arrange` works on the fake, so a test can set the state
  // of the desktop before the application starts.
  auto owned = std::make_unique<testing::FakeBackend>();
  if (arrange)
    arrange(*owned);
  owned->set_scenario(std::move(scenario));
  ApplicationBuilder builder(std::move(owned));
  // The page commands under test come from these two facilities, so both are added for every
  // scenario.
  builder.add_facility(std::make_unique<NotificationFacility>())
      .add_facility(std::make_unique<OpenerFacility>());
  // An application that does not end with 0 fails the test, even if no expectation in the scenario
  // did.
  ASSERT_EQ(builder.run_application(config::build_app_context({})), Result<int>(0));
}

// Plays the page in the window "main": the answer is either the command's JSON value or its error
// text.
Result<Json> call(testing::FakeBackend& fake, std::string_view command, Json arguments) {
  return fake.invoke("main", command, std::move(arguments), service_page());
}

// Title, body, icon and sound have to arrive unchanged. `channelId` and `ongoing` are accepted too
// and must not make the call fail.
TEST(NotificationCommands, NotifyShowsTitleBodyIconAndSound) {
  run_with_facilities([](testing::FakeBackend& fake) {
    EXPECT_EQ(call(fake, "plugin:notification|notify",
                   {{"options",
                     {{"title", "Letter"},
                      {"body", "Ready"},
                      {"icon", "mail-unread"},
                      {"sound", "message-new-instant"},
                      {"channelId", "x"},
                      {"ongoing", true}}}}),
              Result<Json>(nullptr));
    EXPECT_EQ(call(fake, "plugin:notification|notify", {{"options", {{"body", "No title"}}}}),
              Result<Json>(nullptr));
    const auto& shown = fake.desktop_notifications().shown;
    // Both calls are counted, so the notification without a title was shown and not dropped.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Letter");
    EXPECT_EQ(shown[0].body, "Ready");
    EXPECT_EQ(shown[0].icon, "mail-unread");
    EXPECT_EQ(shown[0].sound, "message-new-instant");
    // The product name stands in for a missing title.
    EXPECT_EQ(shown[1].title, "Scrivan");
    EXPECT_EQ(shown[1].icon, std::nullopt);
  });
}

// `show` answers with the notification's id: the given 41 comes back, and without one an integer
// is made up. The second call passes the title directly and not inside `options`, so both forms
// have to work.
TEST(NotificationCommands, ShowAndBatchShowEach) {
  run_with_facilities([](testing::FakeBackend& fake) {
    EXPECT_EQ(call(fake, "plugin:notification|show", {{"options", {{"id", 41}, {"title", "a"}}}}),
              Result<Json>(41));
    const auto generated = call(fake, "plugin:notification|show", {{"title", "b"}});
    ASSERT_TRUE(generated.has_value());
    EXPECT_TRUE(generated->is_number_integer());
    // A batch answers null, not a list of ids, and shows its entries in the order given, after the
    // two from before.
    EXPECT_EQ(call(fake, "plugin:notification|batch",
                   {{"notifications", Json::array({{{"title", "c"}}, {{"title", "d"}}})}}),
              Result<Json>(nullptr));
    std::vector<std::string> titles;
    for (const auto& shown : fake.desktop_notifications().shown)
      titles.push_back(shown.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d"}));
  });
}

// One row of the table: whether the desktop has a notification service, what
// `is_permission_granted` then answers, and the state that the other three commands report.
struct PermissionCase {
  bool service;
  Json granted;
  Json state;
};

class NotificationPermission : public ::testing::TestWithParam<PermissionCase> {};

// There is no question to the user here: permission follows from whether the service is available,
// so `request_permission` answers the same state as the commands that only read it.
TEST_P(NotificationPermission, FollowsTheDesktopsNotificationService) {
  const auto& c = GetParam();
  run_with_facilities(
      [&](testing::FakeBackend& fake) {
        EXPECT_EQ(call(fake, "plugin:notification|is_permission_granted", {}),
                  Result<Json>(c.granted));
        EXPECT_EQ(call(fake, "plugin:notification|request_permission", {}), Result<Json>(c.state));
        EXPECT_EQ(call(fake, "plugin:notification|permission_state", {}), Result<Json>(c.state));
        // The same state as above, but wrapped in an object under `permissionState`.
        EXPECT_EQ(call(fake, "plugin:notification|check_permissions", {}),
                  Result<Json>(Json{{"permissionState", c.state}}));
      },
      [&](testing::FakeBackend& fake) { fake.desktop_notifications().available = c.service; });
}

INSTANTIATE_TEST_SUITE_P(Table, NotificationPermission,
                         ::testing::Values(PermissionCase{true, true, "granted"},
                                           PermissionCase{false, false, "denied"}));

// Runs the Notification and Shell tables below, each case on an application of its own.
class FacilityCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FacilityCommand, AnswersAsADesktopDoes) {
  const auto& c = GetParam();
  run_with_facilities([&](testing::FakeBackend& fake) {
    EXPECT_EQ(call(fake, c.name, c.arguments), c.answer);
    // A result is false only when it holds an error, so the commands that answer a JSON null count
    // as successes and skip this block. After a refusal nothing may have been shown, opened or
    // started.
    if (!c.answer) {
      EXPECT_TRUE(fake.desktop_notifications().shown.empty());
      EXPECT_TRUE(fake.opened_urls().empty());
      EXPECT_TRUE(fake.started_programs().empty());
    }
  });
}

// The start shared by the refusals of bad `options`. The case with the missing key writes its text
// out in full.
const std::string notify_prefix = "invalid args `options` for command `notify`: ";

// The first cases are accepted without any visible work: lists come back empty, and cancelling,
// channels, action types and listeners answer null. Their arguments are still checked, so a
// channel without a `name` or a listener whose `handler` is a number is refused. A missing key and
// a wrong type have different wording, and for a wrong type inside an object the message puts the
// field first, as in "title: invalid type".
INSTANTIATE_TEST_SUITE_P(
    Notification, FacilityCommand,
    ::testing::Values(
        CommandCase{"plugin:notification|get_pending", {}, Json::array()},
        CommandCase{"plugin:notification|get_active", {}, Json::array()},
        CommandCase{"plugin:notification|list_channels", {}, Json::array()},
        CommandCase{"plugin:notification|cancel", {}, Json(nullptr)},
        CommandCase{"plugin:notification|cancel", {{"notifications", {1, 2}}}, Json(nullptr)},
        CommandCase{
            "plugin:notification|remove_active", {{"notifications", {{{"id", 1}}}}}, Json(nullptr)},
        CommandCase{"plugin:notification|register_action_types",
                    {{"types", Json::array({{{"id", "reply"}, {"actions", Json::array()}}})}},
                    Json(nullptr)},
        CommandCase{"plugin:notification|create_channel",
                    {{"id", "letters"}, {"name", "Letters"}},
                    Json(nullptr)},
        CommandCase{"plugin:notification|delete_channel", {{"id", "letters"}}, Json(nullptr)},
        CommandCase{"plugin:notification|register_listener",
                    {{"event", "notification"}, {"handler", "__CHANNEL__:3"}},
                    Json(nullptr)},
        CommandCase{"plugin:notification|notify",
                    {},
                    refused("invalid args `options` for command `notify`: "
                            "command notify missing required key options")},
        CommandCase{"plugin:notification|notify",
                    {{"options", "hello"}},
                    refused(notify_prefix + "invalid type: string \"hello\", expected a map")},
        CommandCase{"plugin:notification|notify",
                    {{"options", {{"title", 5}}}},
                    refused(notify_prefix + "title: invalid type: integer `5`, expected a string")},
        CommandCase{"plugin:notification|batch",
                    {{"notifications", {{{"body", false}}}}},
                    refused("invalid args `notifications` for command `batch`: "
                            "body: invalid type: boolean `false`, expected a string")},
        CommandCase{"plugin:notification|create_channel",
                    {{"id", "x"}},
                    refused("invalid args `name` for command `create_channel`: "
                            "command create_channel missing required key "
                            "name")},
        CommandCase{"plugin:notification|register_listener",
                    {{"event", "notification"}, {"handler", 9}},
                    refused("invalid args `handler` for command "
                            "`register_listener`: invalid type: integer `9`, "
                            "expected a string")}));

INSTANTIATE_TEST_SUITE_P(
    Shell, FacilityCommand,
    ::testing::Values(
        CommandCase{"plugin:shell|open", {{"path", "file:///etc/passwd"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "javascript:alert(1)"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "/usr/bin/xterm"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "xterm"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "https://"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "https://a"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "https://-evil"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "HTTPS://example.com"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open", {{"path", "ftp://example.com"}}, refused(link_refusal)},
        CommandCase{"plugin:shell|open",
                    {{"path", "https://example.com"}, {"with", "xterm"}},
                    refused("unknown program xterm")},
        CommandCase{"plugin:shell|open",
                    {{"path", 3}},
                    refused("invalid args `path` for command `open`: invalid type: "
                            "integer `3`, expected a string")},
        CommandCase{"plugin:shell|open",
                    {},
                    refused("invalid args `path` for command `open`: command "
                            "open missing required key path")}));

// Without `with` a link goes to the opener; with it a program is started instead. The shortest
// links just satisfy the pattern: in "tel:0123" `\w+` can take "012" and leave "3" for `.+`.
TEST(ShellOpen, AllowedLinksGoToTheDefaultHandlerOrTheNamedBrowser) {
  run_with_facilities([](testing::FakeBackend& fake) {
    for (const auto* link : {"https://example.com/a?b", "http://x.y", "mailto:ann@example.com",
                             "tel:0123", "https://localhost:47443/contact"}) {
      EXPECT_EQ(call(fake, "plugin:shell|open", {{"path", link}}), Result<Json>(nullptr)) << link;
    }
    EXPECT_EQ(call(fake, "plugin:shell|open", {{"path", "https://example.com"}, {"with", "gio"}}),
              Result<Json>(nullptr));
    EXPECT_EQ(call(fake, "plugin:shell|open",
                   {{"path", "https://example.com"}, {"with", "google chrome"}}),
              Result<Json>(nullptr));
    // The two links opened with a named program must not turn up here as well.
    EXPECT_EQ(fake.opened_urls(), (std::vector<std::string>{"https://example.com/a?b", "http://x.y",
                                                            "mailto:ann@example.com", "tel:0123",
                                                            "https://localhost:47443/contact"}));
    // The name the page gives is mapped to a command line: "gio" needs the extra word `open`, and
    // "google chrome" becomes `google-chrome`. The link stays one separate argument.
    EXPECT_EQ(fake.started_programs(),
              (std::vector<std::vector<std::string>>{{"gio", "open", "https://example.com"},
                                                     {"google-chrome", "https://example.com"}}));
  });
}

// A matcher that recurses for each character could run out of stack on two million of them, so
// both a long match and a long mismatch are tried.
TEST(ShellOpen, TheLinkCheckNeedsNoStackForLongInput) {
  const std::string long_link = "https://a" + std::string(2'000'000, 'b');
  EXPECT_TRUE(OpenerFacility::link_allowed(long_link));
  EXPECT_FALSE(OpenerFacility::link_allowed(std::string(2'000'000, 'h')));
  // `.` does not match a line break, so after `\w+` has taken the "a" nothing is left for `.+`.
  EXPECT_FALSE(OpenerFacility::link_allowed("https://a\n"));
  // Here `\w+` gives the "b" back to `.+`, and the match is complete before the line break, which
  // is not looked at since the pattern is open at its end.
  EXPECT_TRUE(OpenerFacility::link_allowed("https://ab\n"));
}

}  // namespace
}  // namespace scrivan::framework

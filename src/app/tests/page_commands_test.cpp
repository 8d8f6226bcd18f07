/*
 * Sends page commands through the application's dispatcher against a fake backend and checks the
 * answers, the shared state and the tray sign they leave behind. CommandApplication registers the
 * tray title, a platform with a chosen trust answer and, unless told otherwise, the dictation
 * state, then installs the tray setup hook. Its dispatch() is one complete run of the application,
 * so flags are set before it and results are read after it. Work that needs a live application
 * handle, such as placing a tray sign, goes into the callback that dispatch() runs ahead of the
 * calls.
 */
#include "app/page_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fake_application.hpp"
#include "global_dictation/dictation.hpp"
#include "global_dictation/dictation_platform.hpp"
#include "shell/tray.hpp"
#include "shell/tray_title.hpp"

namespace scrivan::app {
namespace {

using framework::Json;
using shell::testing::FakeApplication;
using shell::testing::FakeBackend;
using shell::testing::make_call;
using shell::testing::RecordedCall;

// An application with the tray, the shared state and a platform whose trust is given.
struct CommandApplication {
  FakeApplication application;
  // The fixture and the application share ownership of this object and of the dictation state, so
  // a test can preset them before the run and still read them once it has ended.
  std::shared_ptr<shell::TrayTitle> title = std::make_shared<shell::TrayTitle>();
  std::shared_ptr<global_dictation::Dictation> dictation =
      std::make_shared<global_dictation::Dictation>();
  std::vector<bool> trust_questions;  // whether each asked for the prompt

  // With with_dictation false the dictation member still exists but is not registered, so commands
  // cannot find it.
  explicit CommandApplication(bool trusted = true, bool with_dictation = true) {
    // Starts from the real platform and replaces the trust question alone. Audio, keyboard and
    // download functions stay real, so a test that starts a capture or a download would reach the
    // machine.
    auto platform = std::make_shared<global_dictation::DictationPlatform>(
        global_dictation::real_dictation_platform());
    // Captures this, so the fixture must not be copied or moved while the registered platform can
    // still be called.
    platform->accessibility_trusted = [this, trusted](bool prompt) {
      trust_questions.push_back(prompt);
      return trusted;
    };
    application.builder().register_shared_state(title).register_shared_state(platform);
    if (with_dictation) {
      application.builder().register_shared_state(dictation);
    }
    application.builder().set_setup_hook(shell::setup_tray);
  }

  // Each call in order, inside one run; the answers in the same order.
  std::vector<std::optional<framework::Result<Json>>> dispatch(
      std::vector<std::pair<std::string, Json>> calls,
      std::function<void(const framework::ApplicationHandle&)> before = {}) {
    // Two layers: an empty optional means the call got no answer, while a Result inside it tells
    // success from rejection.
    std::vector<std::optional<framework::Result<Json>>> answers;
    EXPECT_TRUE(application
                    .run([&](FakeBackend& fake) {
                      // A default-constructed std::function tests false, so tests without
                      // preparation can leave the argument out.
                      if (before) {
                        before(fake.application());
                      }
                      for (auto& [name, arguments] : calls) {
                        auto record = std::make_shared<RecordedCall>();
                        auto call = make_call(fake.application(), name, arguments, record);
                        EXPECT_TRUE(dispatch_application_command(call)) << name;
                        // Copied right after dispatching, so a command that answered later would
                        // show up here as an empty optional.
                        answers.push_back(record->answer);
                      }
                    })
                    .has_value());
    return answers;
  }

  // Empty both when there is no icon and when the icon has no title; an empty result therefore
  // does not prove that the icon exists.
  std::optional<std::string> tray_title() {
    const auto* icon = application.fake().tray_icon(shell::tray_icon_id);
    return icon ? icon->title : std::nullopt;
  }
};

// Wraps a plain value as a successful Result, so that expected lists can be written as ok("idle")
// or ok(false) and compare unequal to any rejection.
framework::Result<Json> ok(Json value) {
  return value;
}

TEST(ApplicationCommands, AreTheThirteenNamesEachOnce) {
  std::set<std::string_view> names;
  for (const auto& command : application_commands()) {
    names.insert(command.name);
  }
  const std::set<std::string_view> expected{"remove_staged_drop",
                                            "set_tray_badge_count",
                                            "notify_letter_ready",
                                            "set_launch_at_login",
                                            "get_launch_at_login",
                                            "is_full_disk_encryption_enabled",
                                            "global_dictation_status",
                                            "global_dictation_set_enabled",
                                            "global_dictation_model_status",
                                            "global_dictation_accessibility",
                                            "global_dictation_download_model",
                                            "global_dictation_request_accessibility",
                                            "global_dictation_open_accessibility_settings"};
  EXPECT_EQ(names, expected);
  // The set hides duplicates: with one name listed twice it would still equal the expected
  // thirteen, but the command list would have fourteen entries and fail here.
  EXPECT_EQ(application_commands().size(), expected.size());
}

TEST(DictationCommands, NamesMatchOnlyAsAWhole) {
  CommandApplication commands;
  EXPECT_TRUE(commands.application
                  .run([](FakeBackend& fake) {
                    // Near misses: a different case, a trailing space, one letter short, and a
                    // mere prefix. Each must be declined with false and leave the record
                    // unanswered.
                    for (const auto* name : {"Global_dictation_status", "global_dictation_status ",
                                             "global_dictation_statu", "global_dictation"}) {
                      auto record = std::make_shared<RecordedCall>();
                      auto call = make_call(fake.application(), name, Json::object(), record);
                      EXPECT_FALSE(dispatch_application_command(call)) << name;
                      EXPECT_FALSE(record->answer.has_value()) << name;
                    }
                  })
                  .has_value());
}

TEST(DictationCommands, AnswerFromTheStateAtStartUp) {
  CommandApplication commands;
  // The second status call carries an argument the command does not take and must still answer
  // "idle", so surplus keys are ignored.
  const auto answers = commands.dispatch({
      {"global_dictation_status", Json::object()},
      {"global_dictation_status", Json{{"count", 3}}},
      {"global_dictation_model_status", Json::object()},
      {"global_dictation_accessibility", Json::object()},
      {"global_dictation_request_accessibility", Json::object()},
      {"global_dictation_open_accessibility_settings", Json::object()},
  });
  const std::vector<std::optional<framework::Result<Json>>> expected{
      ok("idle"), ok("idle"), ok("missing"), ok("trusted"), ok("trusted"), ok(false)};
  EXPECT_EQ(answers, expected);
  // Two of the six calls ask about trust: the plain query passes false, and the request passes
  // true to ask for the prompt.
  EXPECT_EQ(commands.trust_questions, (std::vector<bool>{false, true}));
  EXPECT_EQ(commands.dictation->model_state.kind, global_dictation::ModelState::Kind::Missing);
}

TEST(DictationCommands, StatusFollowsTheFlagsTranscribingFirst) {
  CommandApplication commands;
  commands.dictation->listening_flag = true;
  auto answers = commands.dispatch({{"global_dictation_status", Json::object()}});
  EXPECT_EQ(answers.front(), ok("listening"));
  // With both flags set, "transcribing" must win over "listening". A second fixture gives this
  // case its own run and state.
  CommandApplication both;
  both.dictation->listening_flag = true;
  both.dictation->transcribing_flag = true;
  answers = both.dispatch({{"global_dictation_status", Json::object()}});
  EXPECT_EQ(answers.front(), ok("transcribing"));
}

struct EnabledArgumentCase {
  // Becomes the suffix of the generated test name, so it must be unique and made of letters and
  // digits.
  const char* name;
  Json arguments;
  std::string error;
};

class SetEnabledArgumentErrors : public ::testing::TestWithParam<EnabledArgumentCase> {};

TEST_P(SetEnabledArgumentErrors, RejectTheCallWithoutStoringAnything) {
  CommandApplication commands;
  const auto answers = commands.dispatch({{"global_dictation_set_enabled", GetParam().arguments}});
  // These two checks establish that the call was answered and that the answer is a rejection;
  // reading error() from a successful Result would be undefined.
  ASSERT_TRUE(answers.front().has_value());
  ASSERT_FALSE(answers.front()->has_value());
  EXPECT_EQ(answers.front()->error(), GetParam().error);
  // The flag starts false, so this would catch a lenient reading of the text "true" as the
  // boolean.
  EXPECT_FALSE(commands.dictation->enabled_flag.load());
}

const std::string enabled_args =
    "invalid args `enabled` for command `global_dictation_set_enabled`: ";
INSTANTIATE_TEST_SUITE_P(
    Cases, SetEnabledArgumentErrors,
    ::testing::Values(
        EnabledArgumentCase{"Missing", Json::object(),
                            enabled_args + "command global_dictation_set_enabled missing "
                                           "required key enabled"},
        EnabledArgumentCase{"Null", Json{{"enabled", nullptr}},
                            enabled_args + "invalid type: null, expected a boolean"},
        EnabledArgumentCase{"Text", Json{{"enabled", "true"}},
                            enabled_args + "invalid type: string \"true\", expected a boolean"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(DictationCommands, DisablingRemovesOnlyThePermissionSign) {
  CommandApplication commands;
  // The answer is the value just stored, giving true and then false. The permission sign is placed
  // before both calls, so that the disabling call has something to remove.
  const auto answers =
      commands.dispatch({{"global_dictation_set_enabled", Json{{"enabled", true}}},
                         {"global_dictation_set_enabled", Json{{"enabled", false}}}},
                        [](const framework::ApplicationHandle& app) {
                          shell::set_tray_dictation_marker(app, shell::permission_required_marker);
                        });
  EXPECT_EQ(answers, (std::vector<std::optional<framework::Result<Json>>>{ok(true), ok(false)}));
  EXPECT_FALSE(commands.title->marker.has_value());
  EXPECT_EQ(commands.tray_title(), std::nullopt);

  // The same disabling call with the listening sign in place: that sign must survive.
  CommandApplication listening;
  listening.dispatch({{"global_dictation_set_enabled", Json{{"enabled", false}}}},
                     [](const framework::ApplicationHandle& app) {
                       shell::set_tray_dictation_marker(app, shell::listening_marker);
                     });
  EXPECT_EQ(listening.title->marker, shell::listening_marker);
}

TEST(DictationCommands, TrustedAccessibilityRemovesThePermissionSignButNotTheListeningSign) {
  for (const auto marker : {shell::permission_required_marker, shell::listening_marker}) {
    CommandApplication commands;
    const auto answers = commands.dispatch({{"global_dictation_accessibility", Json::object()}},
                                           [marker](const framework::ApplicationHandle& app) {
                                             shell::set_tray_dictation_marker(app, marker);
                                           });
    EXPECT_EQ(answers.front(), ok("trusted"));
    // Expected outcome per marker: the permission sign becomes empty, the listening sign stays.
    // The explicit TrayMarker gives both branches of the conditional a common type.
    const shell::TrayMarker left =
        marker == shell::listening_marker ? shell::TrayMarker(marker) : std::nullopt;
    EXPECT_EQ(commands.title->marker, left);
  }
}

TEST(DictationCommands, UntrustedAnswersLeaveTheTrayAlone) {
  // Neither the query nor the request may remove the permission sign while trust is refused.
  CommandApplication commands(false);
  const auto answers =
      commands.dispatch({{"global_dictation_accessibility", Json::object()},
                         {"global_dictation_request_accessibility", Json::object()}},
                        [](const framework::ApplicationHandle& app) {
                          shell::set_tray_dictation_marker(app, shell::permission_required_marker);
                        });
  EXPECT_EQ(answers, (std::vector<std::optional<framework::Result<Json>>>{ok("untrusted"),
                                                                          ok("untrusted")}));
  EXPECT_EQ(commands.title->marker, shell::permission_required_marker);
}

TEST(DictationCommands, WithoutTheRegisteredStateAreRejectedWithTheFrameworkText) {
  // Trust is granted, which leaves the unregistered state as the reason for the rejection. The
  // command name is still recognised: dispatch() expects true for it, and the failure arrives as
  // the answer.
  CommandApplication commands(true, false);
  const auto answers = commands.dispatch({{"global_dictation_status", Json::object()}});
  ASSERT_TRUE(answers.front().has_value());
  ASSERT_FALSE(answers.front()->has_value());
  EXPECT_EQ(answers.front()->error(),
            "state not managed for field `dictation` on command `global_dictation_status`. You "
            "must call `.manage()` before using this command");
}

}  // namespace
}  // namespace scrivan::app

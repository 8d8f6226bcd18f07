// The dialog page commands on the in-memory backend: the dialogs asked of the platform, the
// answers the page gets, the picks that join the page's file scope, and bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "configuration/app_context.hpp"
#include "configuration/build_values.hpp"
#include "framework/application.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/testing/fake_backend.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

std::string service_page() {
  return std::string(config::build_values::service_origin) + "/";
}

Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

struct Dialogs {
  testing::FakeBackend& fake;
  FileAccessFacility& files;

  Result<Json> operator()(std::string_view command, Json arguments) const {
    return fake.invoke("main", command, std::move(arguments), service_page());
  }
};

void run(std::function<void(Dialogs)> scenario) {
  auto owned = std::make_unique<testing::FakeBackend>();
  auto files = std::make_unique<FileAccessFacility>();
  FileAccessFacility& file_access = *files;
  owned->set_scenario([&](testing::FakeBackend& fake) { scenario(Dialogs{fake, file_access}); });
  ApplicationBuilder builder(std::move(owned));
  builder.add_facility(std::make_unique<DialogFacility>()).add_facility(std::move(files));
  ASSERT_EQ(builder.run_application(config::build_app_context({})), Result<int>(0));
}

struct MessageCase {
  Json arguments;
  std::vector<std::string> answers;  // the buttons' answers, in order
  std::vector<std::string> labels;
  std::string chosen;  // what the user's choice answers, or "" to dismiss the dialog
  Json answer;
};

class MessageDialog : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageDialog, ShowsTheButtonSetAndAnswersTheChoice) {
  const auto& c = GetParam();
  run([&](Dialogs call) {
    const auto id =
        call.fake.send_call("main", "plugin:dialog|message", c.arguments, service_page());
    call.fake.run_posted_tasks();
    ASSERT_EQ(call.fake.dialogs().shown_messages.size(), 1u);
    const auto& shown = call.fake.dialogs().shown_messages[0];
    std::vector<std::string> answers;
    std::vector<std::string> labels;
    for (const auto& button : shown.buttons) {
      answers.push_back(button.answer);
      labels.push_back(button.label);
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(labels, c.labels);
    EXPECT_FALSE(call.fake.answer_of("main", id).has_value());  // waits for the user
    ASSERT_TRUE(
        call.fake.dialogs().answer_message(c.chosen.empty() ? shown.dismissed_answer : c.chosen));
    call.fake.run_posted_tasks();
    EXPECT_EQ(call.fake.answer_of("main", id), Result<Json>(c.answer));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageDialog,
    ::testing::Values(MessageCase{{{"message", "Saved"}}, {"Ok"}, {"_OK"}, "Ok", "Ok"},
                      MessageCase{{{"message", "Go?"}, {"buttons", "OkCancel"}},
                                  {"Ok", "Cancel"},
                                  {"_OK", "_Cancel"},
                                  "",
                                  "Cancel"},
                      MessageCase{{{"message", "Go?"}, {"buttons", "YesNo"}, {"kind", "Warning"}},
                                  {"Yes", "No"},
                                  {"_Yes", "_No"},
                                  "Yes",
                                  "Yes"},
                      MessageCase{{{"message", "Go?"}, {"buttons", "YesNoCancel"}},
                                  {"Yes", "No", "Cancel"},
                                  {"_Yes", "_No", "_Cancel"},
                                  "No",
                                  "No"},
                      MessageCase{{{"message", "Go?"}, {"buttons", {{"OkCustom", "Send_now"}}}},
                                  {"Send_now"},
                                  {"Send__now"},
                                  "Send_now",
                                  "Send_now"},
                      MessageCase{
                          {{"message", "Go?"}, {"buttons", {{"OkCancelCustom", {"Send", "Keep"}}}}},
                          {"Send", "Keep"},
                          {"Send", "Keep"},
                          "",
                          "Keep"},
                      MessageCase{{{"message", "Go?"},
                                   {"buttons", {{"YesNoCancelCustom", {"All", "None", "Stop"}}}}},
                                  {"All", "None", "Stop"},
                                  {"All", "None", "Stop"},
                                  "None",
                                  "None"},
                      // Older pages: their own labels and a boolean answer.
                      MessageCase{{{"message", "Go?"}, {"okLabel", "Sure"}},
                                  {"Sure", "Cancel"},
                                  {"Sure", "Cancel"},
                                  "Sure",
                                  true},
                      MessageCase{{{"message", "Go?"}, {"okLabel", "Sure"}},
                                  {"Sure", "Cancel"},
                                  {"Sure", "Cancel"},
                                  "",
                                  false}));

TEST(MessageDialogs, TitleAndKindDefaultToTheProductAndInformation) {
  run([](Dialogs call) {
    call.fake.dialogs().message_answers = {"Ok", "Ok"};
    EXPECT_EQ(call("plugin:dialog|message", {{"message", "a"}}), Result<Json>("Ok"));
    EXPECT_EQ(call("plugin:dialog|message", {{"message", "b"}, {"title", "T"}, {"kind", "ERROR"}}),
              Result<Json>("Ok"));
    const auto& shown = call.fake.dialogs().shown_messages;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Scrivan");
    EXPECT_EQ(shown[0].kind, MessageKind::Info);
    EXPECT_EQ(shown[1].title, "T");
    EXPECT_EQ(shown[1].kind, MessageKind::Error);
  });
}

struct BadCase {
  std::string name;
  Json arguments;
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* out) {
  *out << c.name << ' ' << c.arguments.dump();
}

class BadDialogInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDialogInput, IsRejectedWithoutADialog) {
  const auto& c = GetParam();
  run([&](Dialogs call) {
    EXPECT_EQ(call(c.name, c.arguments), refused(c.error));
    EXPECT_TRUE(call.fake.dialogs().shown_messages.empty());
    EXPECT_TRUE(call.fake.dialogs().shown_file_dialogs.empty());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadDialogInput,
    ::testing::Values(BadCase{"plugin:dialog|message", Json::object(),
                              "invalid args `message` for command `message`: command "
                              "message missing required key message"},
                      BadCase{"plugin:dialog|message",
                              {{"message", "a"}, {"buttons", "Maybe"}},
                              "invalid args `buttons` for command `message`: unknown variant "
                              "`Maybe`"},
                      BadCase{"plugin:dialog|message",
                              {{"message", "a"}, {"buttons", {{"OkCancelCustom", {"x"}}}}},
                              "invalid args `buttons` for command `message`: expected 2 button "
                              "labels"},
                      BadCase{"plugin:dialog|message",
                              {{"message", "a"}, {"kind", "loud"}},
                              "invalid args `kind` for command `message`: unknown variant `loud`, "
                              "expected info, warning or error"},
                      BadCase{"plugin:dialog|open",
                              {{"options", {{"multiple", "yes"}}}},
                              "invalid args `options` for command `open`: multiple: invalid type: "
                              "string \"yes\", expected a boolean"},
                      BadCase{"plugin:dialog|open",
                              {{"options", {{"filters", {{{"name", "Audio"}}}}}}},
                              "invalid args `options` for command `open`: filters: each filter "
                              "needs a name and a list of extensions"},
                      BadCase{"plugin:dialog|save",
                              {{"options", 5}},
                              "invalid args `options` for command `save`: invalid type: integer "
                              "`5`, expected a map"},
                      BadCase{"plugin:dialog|confirm",
                              {{"message", "a"}},
                              "Command plugin:dialog|confirm not allowed by ACL"}));

TEST(FileDialogs, PickedFilesJoinThePagesScopeForThisRun) {
  const auto folder = std::filesystem::temp_directory_path() / "scrivan-dialog-test";
  std::filesystem::create_directories(folder / "inner");
  for (const auto* name : {"a.wav", "b.wav", "inner/c.wav"})
    std::ofstream(folder / name) << name;
  run([&](Dialogs call) {
    auto& dialogs = call.fake.dialogs();
    dialogs.file_answers = {std::vector<std::filesystem::path>{folder / "a.wav"},
                            std::vector<std::filesystem::path>{folder / "a.wav", folder / "b.wav"},
                            std::nullopt, std::vector<std::filesystem::path>{folder},
                            std::vector<std::filesystem::path>{folder / "new.txt"}};
    EXPECT_EQ(call("plugin:dialog|open",
                   {{"options",
                     {{"title", "Pick"},
                      {"defaultPath", (folder / "a.wav").string()},
                      {"filters", {{{"name", "Audio"}, {"extensions", {"wav", "ogg"}}}}}}}}),
              Result<Json>((folder / "a.wav").string()));
    EXPECT_EQ(
        call("plugin:dialog|open", {{"options", {{"multiple", true}}}}),
        Result<Json>(Json::array({(folder / "a.wav").string(), (folder / "b.wav").string()})));
    EXPECT_EQ(call("plugin:dialog|open", {}), Result<Json>(nullptr));
    EXPECT_FALSE(call.files.scope().allows(folder / "inner/c.wav"));
    EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"directory", true}, {"recursive", true}}}}),
              Result<Json>(folder.string()));
    EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", folder.string()}}}}),
              Result<Json>((folder / "new.txt").string()));
    for (const auto* name : {"a.wav", "b.wav", "inner/c.wav"})
      EXPECT_TRUE(call.files.scope().allows(folder / name)) << name;
    const auto& shown = dialogs.shown_file_dialogs;
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].title, "Pick");
    EXPECT_EQ(shown[0].folder, folder);
    EXPECT_EQ(shown[0].file_name, "a.wav");
    ASSERT_EQ(shown[0].filters.size(), 1u);
    EXPECT_EQ(shown[0].filters[0].extensions, (std::vector<std::string>{"wav", "ogg"}));
    EXPECT_TRUE(shown[1].multiple);
    EXPECT_EQ(shown[3].mode, FileDialogMode::OpenFolders);
    EXPECT_EQ(shown[4].mode, FileDialogMode::Save);
    EXPECT_EQ(shown[4].folder, folder);
    EXPECT_EQ(shown[4].file_name, std::nullopt);
  });
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace scrivan::framework

/*
 * Drives the login-item commands through the page dispatcher and checks their answers, the
 * question put to the user and the autostart entry on disk. The LaunchAtLogin fixture redirects
 * the configuration folder to a private one, and its `call` dispatches a command and turns the
 * event loop by hand until a worker answers. Code that waits for a worker must keep running the
 * posted tasks and gives up at a deadline, so a lost answer fails a test instead of hanging it.
 * Two groups of cases need no application and check how an entry is read back and how its Exec
 * line is escaped. The last tests cover the disk-encryption command, answered at once, and a read
 * that must not block the dispatching thread.
 */
#include "shell/launch_at_login.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "fake_application.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/facilities/login_item.hpp"
#include "scoped_folder.hpp"
#include "shell/command_dispatcher.hpp"

namespace scrivan::shell {
namespace {

using framework::Json;
using testing::FakeApplication;
using testing::FakeBackend;
using testing::ScopedFolder;
using testing::ScopedVariable;

// Copies the whole stream buffer at once. A file that cannot be opened gives an empty string, so
// the searches on the text fail instead of the reading.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// An application whose autostart folder lies in a private configuration folder.
class LaunchAtLogin : public ::testing::Test {
 protected:
  // The order of these members matters: the variable takes its value from the folder's path, and
  // both outlive the application because members are destroyed in reverse order.
  ScopedFolder config_home;
  ScopedVariable variable{"XDG_CONFIG_HOME", config_home.path().string()};
  FakeApplication application;

  void SetUp() override {
    // Switching on needs the dialog facility for its question and the login-item facility for the
    // entry; both have to be in the builder before a test calls run.
    application.builder()
        .add_facility(std::make_unique<framework::DialogFacility>())
        .add_facility(std::make_unique<framework::LoginItemFacility>());
  }

  // Takes the file name from the application's own identifier, so an identifier `x` gives
  // `autostart/x.desktop` below the private folder and the tests follow a change of identifier.
  std::filesystem::path entry() const {
    const auto identifier =
        config::build_app_context(config::EmbeddedPageAssets{}).configuration.identifier;
    return config_home.path() / "autostart" / (identifier + ".desktop");
  }

  // Dispatches the call as the page would and keeps the event loop turning until the worker
  // answers; `on_dialog` may answer an open dialog.
  framework::Result<Json> call(FakeBackend& fake, std::string name, Json arguments,
                               const std::function<void(FakeBackend&)>& on_dialog = {}) {
    // The answer may come from another thread, so a promise carries it over. A promise accepts one
    // value, so a command that answered twice would raise an exception here.
    std::promise<framework::Result<Json>> answered;
    auto answer = answered.get_future();
    framework::CommandCall page_call(
        fake.application(), std::move(name), std::move(arguments), "main", "main",
        [&answered](framework::Result<framework::CommandValue> result) {
          answered.set_value(framework::testing::json_answer(std::move(result)));
        });
    EXPECT_TRUE(dispatch_page_command(page_call));
    // Long enough for a slow machine; a call that is answered promptly never waits for it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The wait of one millisecond also serves as the pause between two turns of the event loop.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < give_up) {
      // Work that a worker posts to the event loop runs here, on the test's own thread. Without
      // this turn a command that waits for such work could not finish.
      fake.run_posted_tasks();
      // Called on each turn, also before a dialog is open and after it was answered, so the
      // callback must cope with finding no question.
      if (on_dialog)
        on_dialog(fake);
    }
    // Asks once more without waiting, because the loop also ends at the deadline and `get` on an
    // unanswered future would block without limit.
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return std::unexpected(std::string("no answer"));
    return answer.get();
  }
};

// One combination of the state before, the user's choice and the state expected afterwards, which
// must show both in the answer and on disk.
struct ConfirmationCase {
  const char* name;
  bool registered_before;
  bool user_agrees;
  bool registered_after;
};

class SetLaunchAtLoginOn : public LaunchAtLogin,
                           public ::testing::WithParamInterface<ConfirmationCase> {};

TEST_P(SetLaunchAtLoginOn, AsksFirstAndAnswersTheStateReadBack) {
  const auto& c = GetParam();
  framework::Result<Json> answer;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    if (c.registered_before) {
                      // Reaches the switched-on state through the command itself, which costs one
                      // question of its own. A failing ASSERT leaves only this lambda; the checks
                      // after the run still execute.
                      ASSERT_EQ(call(fake, "set_launch_at_login", {{"enabled", true}},
                                     [](FakeBackend& f) { f.answer_confirmation(true); }),
                                Json(true));
                    }
                    answer = call(fake, "set_launch_at_login", {{"enabled", true}},
                                  [&](FakeBackend& f) { f.answer_confirmation(c.user_agrees); });
                    // The question comes even if the entry exists already: two questions when this
                    // case switched it on beforehand, otherwise one.
                    EXPECT_EQ(fake.shown_confirmations().size(), c.registered_before ? 2u : 1u);
                  })
                  .has_value());
  // The answer is the state, not the user's choice. In NotNowWhileOn the user declines, yet the
  // answer is true because the existing entry stays.
  EXPECT_EQ(answer, Json(c.registered_after));
  EXPECT_EQ(std::filesystem::exists(entry()), c.registered_after);
}

// All four combinations of prior state and choice. Together they show that agreeing leaves the
// entry present and that declining changes nothing, in either state.
INSTANTIATE_TEST_SUITE_P(Cases, SetLaunchAtLoginOn,
                         ::testing::Values(ConfirmationCase{"AgreedWhileOff", false, true, true},
                                           ConfirmationCase{"NotNowWhileOff", false, false, false},
                                           ConfirmationCase{"NotNowWhileOn", true, false, true},
                                           ConfirmationCase{"AgreedWhileOn", true, true, true}),
                         [](const ::testing::TestParamInfo<ConfirmationCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST_F(LaunchAtLogin, TheQuestionHasTheFixedTexts) {
  std::vector<framework::ConfirmationDialog> shown;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    // An answer set beforehand settles the question without an on_dialog callback.
                    // Where it is not set, a question stays open until answer_confirmation is
                    // called.
                    fake.confirmation_answer = false;
                    EXPECT_EQ(call(fake, "set_launch_at_login", {{"enabled", true}}), Json(false));
                    shown = fake.shown_confirmations();
                  })
                  .has_value());
  // Asserted, not just expected, because the lines below index the first element.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Open Scrivan at login?");
  EXPECT_EQ(shown[0].message,
            "Scrivan will open automatically when you log in to this Mac.\n\nYou can turn this "
            "off at any time in Scrivan's settings.");
  EXPECT_EQ(shown[0].affirmative_button, "Open at login");
  EXPECT_EQ(shown[0].other_button, "Not now");
}

TEST_F(LaunchAtLogin, TurningOffNeverAsksAndRemovesTheEntry) {
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    fake.confirmation_answer = true;
                    EXPECT_EQ(call(fake, "set_launch_at_login", {{"enabled", true}}), Json(true));
                    EXPECT_EQ(call(fake, "get_launch_at_login", Json::object()), Json(true));
                    EXPECT_EQ(call(fake, "set_launch_at_login", {{"enabled", false}}), Json(false));
                    // Switching off a second time finds no entry to remove; that must count as
                    // success with the answer false, not as an error.
                    EXPECT_EQ(call(fake, "set_launch_at_login", {{"enabled", false}}), Json(false));
                    EXPECT_EQ(call(fake, "get_launch_at_login", Json::object()), Json(false));
                    // Of the three set calls and two get calls above, only the one that switched
                    // on asked.
                    EXPECT_EQ(fake.shown_confirmations().size(), 1u);
                  })
                  .has_value());
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(LaunchAtLogin, TheEntryStartsTheRunningProgramWithoutArguments) {
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    fake.confirmation_answer = true;
                    EXPECT_EQ(call(fake, "set_launch_at_login", {{"enabled", true}}), Json(true));
                  })
                  .has_value());
  // On Linux this link names the running executable, which here is the test program itself, so
  // that is the path the entry must hold.
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  const auto text = read_file(entry());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The line break right after the closing quote is what proves that no argument follows; the one
  // in front proves that the key starts a line.
  EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
}

TEST_F(LaunchAtLogin, AFailingRegistrationIsTheAnswer) {
  // A folder where the entry should be cannot be replaced by a file.
  std::filesystem::create_directories(entry() / "occupied");
  // Filled in during the run and examined after it. The inner folder matters for switching off: an
  // empty folder can be removed by calls that also remove a file, one with content cannot.
  framework::Result<Json> enabled;
  framework::Result<Json> disabled;
  framework::Result<Json> read_back;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    fake.confirmation_answer = true;
                    enabled = call(fake, "set_launch_at_login", {{"enabled", true}});
                    disabled = call(fake, "set_launch_at_login", {{"enabled", false}});
                    read_back = call(fake, "get_launch_at_login", Json::object());
                  })
                  .has_value());
  ASSERT_FALSE(enabled.has_value());
  // Only the part that names the action and the path is searched for here and for the removal,
  // while the read error below is compared whole.
  EXPECT_NE(enabled.error().find("could not replace " + entry().string()), std::string::npos)
      << enabled.error();
  ASSERT_FALSE(disabled.has_value());
  EXPECT_NE(disabled.error().find("could not remove " + entry().string()), std::string::npos)
      << disabled.error();
  // Failing to read is an error of its own and must not be reported as false, which would look
  // like a login item that is switched off.
  EXPECT_EQ(read_back,
            framework::Result<Json>(std::unexpected("could not read " + entry().string())));
}

// Every open question waits without a worker: six overlapping calls show six questions, and
// other commands run on the workers meanwhile.
TEST_F(LaunchAtLogin, OpenQuestionsHoldNoWorker) {
  constexpr std::size_t overlapping = 6;
  // Answers may arrive on worker threads, so both adding one and counting them take this lock.
  std::mutex mutex;
  std::vector<framework::Result<Json>> answers;
  const auto answered = [&] {
    std::lock_guard lock(mutex);
    return answers.size();
  };
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    for (std::size_t i = 0; i < overlapping; ++i) {
                      // The call object goes out of scope at the end of each pass, long before its
                      // question is answered, so the reply handler has to stay alive beyond it.
                      framework::CommandCall page_call(
                          fake.application(), "set_launch_at_login", {{"enabled", true}}, "main",
                          "main", [&](framework::Result<framework::CommandValue> result) {
                            std::lock_guard lock(mutex);
                            answers.push_back(framework::testing::json_answer(std::move(result)));
                          });
                      ASSERT_TRUE(dispatch_page_command(page_call));
                    }
                    // One deadline for the whole test: the time spent on opening the questions is
                    // taken from the later waits for answers.
                    const auto give_up =
                        std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    // The pause gives the workers time to ask, and the turn of the loop then lets
                    // what they posted run, until all six questions are open.
                    while (fake.shown_confirmations().size() < overlapping &&
                           std::chrono::steady_clock::now() < give_up) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      fake.run_posted_tasks();
                    }
                    ASSERT_EQ(fake.shown_confirmations().size(), overlapping);
                    // Goes through while six questions are open. If each of them held a worker,
                    // this call could run out of time and return "no answer". It says false
                    // because nobody has agreed yet.
                    EXPECT_EQ(call(fake, "get_launch_at_login", Json::object()), Json(false));
                    EXPECT_EQ(answered(), 0u);
                    // Returns quietly when the deadline passes; a missing answer is noticed by the
                    // count after the run.
                    const auto wait_for_answers = [&](std::size_t count) {
                      while (answered() < count && std::chrono::steady_clock::now() < give_up) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        fake.run_posted_tasks();
                      }
                    };
                    // The first agrees; the others, answered "Not now" later, read it back on.
                    EXPECT_TRUE(fake.answer_confirmation(true));
                    // The first answer must be in before the others are declined. Only then is the
                    // entry certain to exist, so that the declined calls read back true; declining
                    // earlier could let one of them read false.
                    wait_for_answers(1);
                    for (std::size_t i = 1; i < overlapping; ++i)
                      EXPECT_TRUE(fake.answer_confirmation(false));
                    wait_for_answers(overlapping);
                  })
                  .has_value());
  // Checks the number first, as the loop below would also pass on a list that is too short.
  ASSERT_EQ(answers.size(), overlapping);
  for (const auto& answer : answers)
    EXPECT_EQ(answer, Json(true)) << (answer ? answer->dump() : answer.error());
}

TEST_F(LaunchAtLogin, MissingArgumentIsRejectedFromTheWorker) {
  framework::Result<Json> answer;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    answer = call(fake, "set_launch_at_login", Json::object());
                    // The argument is checked before the user is asked, so a malformed call never
                    // opens a question.
                    EXPECT_TRUE(fake.shown_confirmations().empty());
                  })
                  .has_value());
  // The text has two parts: the first names the argument and the command, the second gives the
  // reason it could not be read.
  EXPECT_EQ(answer, framework::Result<Json>(std::unexpected(std::string(
                        "invalid args `enabled` for command `set_launch_at_login`: command "
                        "set_launch_at_login missing required key enabled"))));
}

// The text of an autostart entry and whether it counts as switched on.
struct EntryCase {
  const char* name;
  std::string content;
  bool enabled;
};

class LoginItemReadBack : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LoginItemReadBack, EnabledUnlessHidden) {
  ScopedFolder folder;
  const auto entry = folder.path() / "app.desktop";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the manager reads it.
  std::ofstream(entry) << GetParam().content;
  const framework::LoginItemManager manager(entry, "/usr/bin/true", "Scrivan");
  // Compared as a Result, so a read error cannot pass for false.
  EXPECT_EQ(manager.login_item_enabled(), framework::Result<bool>(GetParam().enabled));
}

// An entry counts as on unless the [Desktop Entry] group says Hidden=true. Blanks around the
// equals sign make no difference, and the same key in a later group is ignored:
// HiddenInAnotherGroup stays on.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginItemReadBack,
    ::testing::Values(EntryCase{"Plain", "[Desktop Entry]\nExec=x\n", true},
                      EntryCase{"Hidden", "[Desktop Entry]\nExec=x\nHidden=true\n", false},
                      EntryCase{"HiddenWithBlanks", "[Desktop Entry]\nHidden = true\n", false},
                      EntryCase{"HiddenFalse", "[Desktop Entry]\nHidden=false\n", true},
                      EntryCase{"HiddenInAnotherGroup",
                                "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n",
                                true}),
    [](const ::testing::TestParamInfo<EntryCase>& case_info) {
      return std::string(case_info.param.name);
    });

// A program path and the value expected after `Exec=`, including the surrounding quotes.
struct ExecCase {
  const char* name;
  std::string program;
  std::string exec_line;
};

class AutostartExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(AutostartExec, QuotesAndEscapesTheProgram) {
  const auto text = framework::autostart_entry_text(GetParam().program, "Scrivan");
  // Matches from line break to line break, so anything extra before or after the value would fail.
  EXPECT_NE(text.find("\nExec=" + GetParam().exec_line + "\n"), std::string::npos) << text;
}

// A blank needs only the quotes, and a percent sign is doubled because it introduces field codes
// in an Exec line. Quoting puts a backslash before a dollar sign, a quote or a backslash, and the
// file format then doubles each backslash. In the file `$x` therefore stands as two backslashes
// and `$x`, and a single backslash as four; the literals here double them once more for C++.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartExec,
    ::testing::Values(ExecCase{"Plain", "/opt/scrivan/bin/scrivan", "\"/opt/scrivan/bin/scrivan\""},
                      ExecCase{"Blank", "/opt/my apps/scrivan", "\"/opt/my apps/scrivan\""},
                      ExecCase{"Percent", "/opt/100%/scrivan", "\"/opt/100%%/scrivan\""},
                      ExecCase{"Dollar", "/opt/$x/scrivan", "\"/opt/\\\\$x/scrivan\""},
                      ExecCase{"Quote", "/opt/a\"b/scrivan", "\"/opt/a\\\\\"b/scrivan\""},
                      ExecCase{"Backslash", "/opt/a\\b/scrivan", "\"/opt/a\\\\\\\\b/scrivan\""}),
    [](const ::testing::TestParamInfo<ExecCase>& case_info) {
      return std::string(case_info.param.name);
    });

// The query's own decisions are tested on fixture trees (platform); here only what the command
// adds: it is answered within the delivery of the call, on the UI thread, as true, false or null.
TEST(DiskEncryptionCommand, IsAnsweredAtOnceWithABooleanOrNull) {
  FakeApplication application;
  framework::Result<Json> answer;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    // Shared between the call and the test, so the answer can be read here after
                    // it was given.
                    auto record = std::make_shared<testing::RecordedCall>();
                    auto page_call =
                        testing::make_call(fake.application(), "is_full_disk_encryption_enabled",
                                           Json::object(), record);
                    EXPECT_TRUE(dispatch_page_command(page_call));
                    // Nothing waits or turns the event loop between the dispatch and this check,
                    // so a command that left its answer to a later task would fail here.
                    ASSERT_TRUE(record->answer.has_value());
                    answer = *record->answer;
                  })
                  .has_value());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The value depends on the machine that runs the test, so only its kind is checked.
  EXPECT_TRUE(answer->is_boolean() || answer->is_null()) << answer->dump();
}

// The body reads the autostart entry, here a pipe that blocks its reader until the test writes:
// the call must come back from the dispatcher while its body is still blocked.
TEST_F(LaunchAtLogin, TheRealCommandRunsOnAWorker) {
  std::filesystem::create_directories(entry().parent_path());
  // Opening a named pipe for reading blocks until someone opens it for writing, which is how the
  // test holds the command's body in place.
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  std::promise<void> release;
  std::atomic<bool> entry_written = false;
  // Writes the entry when released, or after a while so that a body on the UI thread ends too.
  std::jthread writer([&, released = release.get_future()] {
    released.wait_for(std::chrono::seconds(10));
    // Opening the pipe for writing waits in turn for the reader. Closing it at the end of the
    // statement gives the reader its end of file, so the body can finish.
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\n";
    entry_written = true;
  });
  std::promise<framework::Result<Json>> answered;
  auto answer = answered.get_future();
  bool returned_while_blocked = false;
  ASSERT_TRUE(
      application
          .run([&](FakeBackend& fake) {
            framework::CommandCall page_call(
                fake.application(), "get_launch_at_login", Json::object(), "main", "main",
                [&answered](framework::Result<framework::CommandValue> result) {
                  answered.set_value(framework::testing::json_answer(std::move(result)));
                });
            EXPECT_TRUE(dispatch_page_command(page_call));
            // Must be read before the release below. Had the body run on this thread, the dispatch
            // would have come back only after the writer had given up waiting and supplied the
            // entry.
            returned_while_blocked = !entry_written;
            release.set_value();
            // Twice the writer's own limit of ten seconds, so the answer can still arrive if the
            // release went unnoticed.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
                   std::chrono::steady_clock::now() < give_up)
              fake.run_posted_tasks();
          })
          .has_value());
  EXPECT_TRUE(returned_while_blocked);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // The text written to the pipe has no Hidden key, so the entry counts as switched on.
  EXPECT_EQ(answer.get(), Json(true));
}

}  // namespace
}  // namespace scrivan::shell

// The command check on every page call, with the program's own context and grant table: which
// calls reach the dispatcher or a facility (and with which grants), and the exact refusals.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app_core.hpp"
#include "configuration/app_context.hpp"
#include "configuration/build_values.hpp"
#include "framework/application.hpp"
#include "framework/command_table.hpp"
#include "framework/commands.hpp"
#include "framework/testing/fake_backend.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

// This page and the next lie outside the service's origin and serve as the calling page where a
// refusal is expected.
constexpr std::string_view sign_in_page = "https://login.idp.example/sign-in?next=letters";
constexpr std::string_view loopback_page = "https://127.0.0.1:47443/second";

// Results are compared including their error text, so each expected refusal is pinned word for
// word.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// Takes the full name as the page sent it, prefix included. A "not found" refusal for a facility
// command differs: it names only the part after the bar, as in "Command select not found" for
// plugin:sql|select.
Result<Json> not_allowed(std::string_view name) {
  return refused("Command " + std::string(name) + " not allowed by ACL");
}

// The names of the facility commands that ran, kept as shared state of the application.
struct RanCommands {
  // Full names such as plugin:window|inner_size, in the order their bodies ran.
  std::vector<std::string> names;
};

// Answers with the grants the call arrived with: "local", or "remote " and the pattern's text;
// keeps the name it ran.
void record_and_answer(CommandCall&& call) {
  // The name is stored before the call is moved into its answer at the end. The state found here
  // is the object CheckedApp registered, which is how the test sees what ran.
  shared_state<RanCommands>(call.application()).names.push_back(call.name());
  Json grants = Json::array();
  // One entry for each grant, repeats kept: a command granted twice to local pages answers
  // ["local", "local"], so the tests can count the grants as well as see their kind.
  for (const auto& grant : call.grants()) {
    const auto* remote = std::get_if<config::RemotePages>(&grant.origin);
    grants.push_back(remote ? "remote " + remote->pattern.text() : std::string("local"));
  }
  answer_command(std::move(call), Json{{"grants", grants}});
}

// A facility whose table holds the given commands, each answered by record_and_answer.
class RecordingFacility : public Facility {
 public:
  RecordingFacility(std::string page_name, std::set<std::string, std::less<>> commands)
      : page_name_(std::move(page_name)), names_(std::move(commands)) {
    // Reads the member set and not the parameter, which has already been moved from. Being a set,
    // it yields each name once and in sorted order.
    for (const auto& name : names_)
      table_.push_back({name, CommandRuns::AtOnce, &record_and_answer});
  }

  std::string_view page_name() const override { return page_name_; }
  // The span looks into table_, which is filled in the constructor and not changed afterwards, so
  // it stays valid for as long as the facility lives.
  std::span<const PageCommand> page_commands() const override { return table_; }

 private:
  std::string page_name_;
  std::set<std::string, std::less<>> names_;
  std::vector<PageCommand> table_;
};

// The program's context with a second window, "settings", beside "main".
config::AppContext program_context() {
  auto context = config::build_app_context({});
  // A copy, so the new window differs from the first in its label alone, and adding it to the same
  // list can't disturb the element it was made from. The list must not be empty.
  auto settings = context.configuration.app_section.windows.front();
  settings.label = "settings";
  context.configuration.app_section.windows.push_back(settings);
  return context;
}

// The path brings its own leading slash; the origin ends without one.
std::string service_page(std::string_view path) {
  return std::string(config::build_values::service_origin) + std::string(path);
}

// The application on the fake backend: facilities "window", "dialog" and "fs" that have the
// commands below (granted or not), and a dispatcher with one own command.
struct CheckedApp {
  // Shared with the application as registered state. The test keeps its own share, so the names
  // can still be read after the run has ended.
  std::shared_ptr<RanCommands> ran = std::make_shared<RanCommands>();
  // Refers into the object above, so ran has to be declared, and thus initialized, first.
  std::vector<std::string>& facility_ran = ran->names;
  std::vector<std::string> dispatched;

  // Builds a fresh application, plays the scenario in it and returns the exit result, which the
  // tests expect to be 0. The scenario is set before the backend is handed over, since the builder
  // owns it from then on.
  Result<int> run(config::AppContext context, std::function<void(testing::FakeBackend&)> scenario) {
    auto owned = std::make_unique<testing::FakeBackend>();
    owned->set_scenario(std::move(scenario));
    ApplicationBuilder builder(std::move(owned));
    builder.register_shared_state(ran)
        .add_facility(std::make_unique<RecordingFacility>(
            "window", std::set<std::string, std::less<>>{"inner_size", "set_title", "close"}))
        .add_facility(std::make_unique<RecordingFacility>(
            "dialog", std::set<std::string, std::less<>>{"open", "message", "confirm"}))
        .add_facility(std::make_unique<RecordingFacility>(
            "fs", std::set<std::string, std::less<>>{"read_file", "write_text_file"}))
        .set_command_dispatcher([this](CommandCall& call) {
          // Returning false leaves the call untouched and unclaimed, and the framework then
          // refuses it with "not found", as the no_such_command case shows.
          if (call.name() != "set_tray_badge_count")
            return false;
          // The name is copied out before the call is moved into its answer.
          dispatched.push_back(call.name());
          answer_command(std::move(call), Json(nullptr));
          return true;
        });
    return builder.run_application(std::move(context));
  }
};

// Has the same shape as the answer of record_and_answer, so {"local", "local"} expects
// {"grants":["local","local"]}.
Result<Json> ran_with(std::vector<std::string> grants) {
  return Json{{"grants", grants}};
}

struct CheckCase {
  std::string window;
  std::string name;
  // Holds either the value the body answers with or the exact refusal.
  Result<Json> answer;
  bool reaches_a_body;  // the dispatcher or a facility ran
};

// GoogleTest finds this by argument lookup, which is why it sits in the namespace of CheckCase; a
// failing case then shows its window and command instead of raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.window << ' ' << c.name;
}

class ServicePageCall : public ::testing::TestWithParam<CheckCase> {};

// Each case makes a single call in its own application, so the counts below can only come from
// that call.
TEST_P(ServicePageCall, IsCheckedBeforeAnyBodyRuns) {
  const auto& c = GetParam();
  CheckedApp app;
  ASSERT_EQ(app.run(program_context(),
                    [&](testing::FakeBackend& fake) {
                      // The page has a path and a query, so the cases also show that a page
                      // matches by where it belongs and need not be the service root.
                      EXPECT_EQ(fake.invoke(c.window, c.name, Json::object(),
                                            service_page("/letters/7?tab=review")),
                                c.answer);
                    }),
            Result<int>(0));
  // Adding both counts also catches a call that reached the dispatcher and a facility, as that
  // would make 2.
  const auto ran = app.facility_ran.size() + app.dispatched.size();
  EXPECT_EQ(ran, c.reaches_a_body ? 1u : 0u);
}

// Having a body is not enough: plugin:window|set_title is registered above but not granted, so it
// gets the same refusal as plugin:shell|execute, whose facility isn't registered. The reverse
// gives a different text: plugin:fs|scope-app-index passes the check, then finds no body and is
// "not found". Two "local" entries mean that two separate grants admit the command.
INSTANTIATE_TEST_SUITE_P(
    Table, ServicePageCall,
    ::testing::Values(
        CheckCase{"main", "plugin:window|inner_size", ran_with({"local"}), true},
        CheckCase{"main", "plugin:dialog|open", ran_with({"local", "local"}), true},
        CheckCase{"main", "plugin:fs|read_file", ran_with({"local", "local"}), true},
        CheckCase{"main", "plugin:dialog|message", ran_with({"local"}), true},
        // The table is keyed by the full name as sent.
        CheckCase{"main", "plugin:dialog|message|extra", not_allowed("plugin:dialog|message|extra"),
                  false},
        CheckCase{"main", "plugin:dialog|confirm", not_allowed("plugin:dialog|confirm"), false},
        CheckCase{"main", "plugin:window|set_title", not_allowed("plugin:window|set_title"), false},
        CheckCase{"main", "plugin:window|close", not_allowed("plugin:window|close"), false},
        CheckCase{"main", "plugin:fs|write_text_file", not_allowed("plugin:fs|write_text_file"),
                  false},
        CheckCase{"main", "plugin:shell|execute", not_allowed("plugin:shell|execute"), false},
        CheckCase{"main", "plugin:autostart|enable", not_allowed("plugin:autostart|enable"), false},
        CheckCase{"main", "plugin:global-shortcut|register",
                  not_allowed("plugin:global-shortcut|register"), false},
        CheckCase{"main", "plugin:log|log", not_allowed("plugin:log|log"), false},
        CheckCase{"main", "plugin:fs", not_allowed("plugin:fs"), false},
        CheckCase{"main", "plugin:nothing|open", not_allowed("plugin:nothing|open"), false},
        // In the table, but no command of the facility, or of a facility not registered.
        CheckCase{"main", "plugin:fs|scope-app-index", refused("Command scope-app-index not found"),
                  false},
        CheckCase{"main", "plugin:sql|select", refused("Command select not found"), false},
        // Own commands: no table lookup, dispatched from the service's pages in any window.
        CheckCase{"main", "set_tray_badge_count", Json(nullptr), true},
        CheckCase{"settings", "set_tray_badge_count", Json(nullptr), true},
        CheckCase{"main", "no_such_command", refused("Command no_such_command not found"), false},
        // Every grant names the window "main" only.
        CheckCase{"settings", "plugin:window|inner_size", not_allowed("plugin:window|inner_size"),
                  false},
        CheckCase{"settings", "plugin:dialog|message", not_allowed("plugin:dialog|message"),
                  false}));

TEST(PageCommandCheck, ThePageOfTheCallsMainFrameDecidesNotThePageTheWindowLoaded) {
  CheckedApp app;
  ASSERT_EQ(app.run(program_context(),
                    [](testing::FakeBackend& fake) {
                      // The window shows the service root; the calling main frame is elsewhere.
                      ASSERT_EQ(fake.window("main")->url, service_page("/"));
                      // The last argument names the page the call comes from. Window and command
                      // would pass on their own, so the refusal can only be due to that page.
                      for (const auto page : {sign_in_page, loopback_page}) {
                        EXPECT_EQ(
                            fake.invoke("main", "plugin:window|inner_size", Json::object(), page),
                            not_allowed("plugin:window|inner_size"))
                            << page;
                      }
                      // Without a page argument the call comes from the page the window shows. The
                      // same command now runs, which rules out other reasons for the refusals
                      // above.
                      EXPECT_EQ(fake.invoke("main", "plugin:window|inner_size", Json::object()),
                                ran_with({"local"}));
                    }),
            Result<int>(0));
  // Just one entry, so neither of the two refused calls reached its body.
  EXPECT_EQ(app.facility_ran, std::vector<std::string>{"plugin:window|inner_size"});
}

TEST(PageCommandCheck, APageOfAnotherOriginIsRefusedEveryNameIncludingOwnCommands) {
  const auto context = program_context();
  std::vector<std::string> names;
  // Names come straight from the grant table, so a newly granted command is covered without an
  // edit to the loop.
  for (const auto& [name, grants] : context.command_authority.table().allowed_commands)
    names.push_back(name);
  // Keeps the loop below from passing on an empty or shortened table. The number has to be changed
  // whenever a command gains its first grant or loses its last.
  ASSERT_EQ(names.size(), 144u);
  // Adds two plain names, one with a body and one without, and a facility prefix with no command:
  // 147 names in all, tried from three pages each.
  names.insert(names.end(), {"set_tray_badge_count", "no_such_command", "plugin:fs"});
  CheckedApp app;
  ASSERT_EQ(
      app.run(
          program_context(),
          [&](testing::FakeBackend& fake) {
            // Text that is no URL is treated like a foreign page and refused, not reported as an
            // error of its own.
            for (const auto page : {sign_in_page, loopback_page, std::string_view("not a url")}) {
              for (const auto& name : names) {
                // Even no_such_command is "not allowed" here, where a service page is told "not
                // found", so a foreign page can't learn which commands exist.
                EXPECT_EQ(fake.invoke("main", name, Json::object(), page), not_allowed(name))
                    << page;
              }
            }
          }),
      Result<int>(0));
  EXPECT_TRUE(app.facility_ran.empty());
  EXPECT_TRUE(app.dispatched.empty());
}

TEST(PageCommandCheck, AServicePageOutsideTheFrontEndOriginPassesOnTheRemoteGrantsOnly) {
  auto context = program_context();
  // Moves the front end to another origin, so the service's pages stop counting as local and can
  // pass only where a remote grant matches them.
  context.configuration.build_settings.frontend_location =
      *url::parse_absolute_url("https://front.scrivan.example/");
  // Spelled as record_and_answer writes a remote grant: the word, a space and the pattern's text.
  const std::string remote = "remote " + std::string(config::build_values::service_origin) + "/*";
  CheckedApp app;
  ASSERT_EQ(app.run(std::move(context),
                    [&](testing::FakeBackend& fake) {
                      const auto page = service_page("/letters");
                      EXPECT_EQ(
                          fake.invoke("main", "plugin:window|inner_size", Json::object(), page),
                          ran_with({remote}));
                      // Again two entries, as for local pages in the table above, but now both are
                      // remote ones.
                      EXPECT_EQ(fake.invoke("main", "plugin:dialog|open", Json::object(), page),
                                ran_with({remote, remote}));
                      // An own command has no grant to fall back on, so it is refused as soon as
                      // its page isn't local.
                      EXPECT_EQ(fake.invoke("main", "set_tray_badge_count", Json::object(), page),
                                not_allowed("set_tray_badge_count"));
                      // The remote grants are bound to the window "main" just as the local ones
                      // are.
                      EXPECT_EQ(fake.invoke("settings", "plugin:dialog|open", Json::object(), page),
                                not_allowed("plugin:dialog|open"));
                    }),
            Result<int>(0));
  EXPECT_TRUE(app.dispatched.empty());
}

TEST(PageCommandCheck, EventFacilityCommandsRunAfterTheCheck) {
  CheckedApp app;
  ASSERT_EQ(
      app.run(program_context(),
              [](testing::FakeBackend& fake) {
                const Json listen{{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 3}};
                // CheckedApp adds no facility named "event"; the framework supplies it, and its
                // commands pass the same check as the others. The answer is the listener's id.
                const auto admitted = fake.invoke("main", "plugin:event|listen", listen);
                ASSERT_TRUE(admitted.has_value()) << admitted.error();
                EXPECT_TRUE(admitted->is_number_unsigned());
                EXPECT_EQ(fake.invoke("main", "plugin:event|listen", listen, sign_in_page),
                          not_allowed("plugin:event|listen"));
                EXPECT_EQ(fake.invoke("main", "plugin:event|listen_all", listen),
                          not_allowed("plugin:event|listen_all"));
              }),
      Result<int>(0));
}

// The authority's lock is held for the lookup only: a command body may run another check.
TEST(PageCommandCheck, ACommandBodyCanRunAnotherCheck) {
  // Built by hand because the dispatcher of CheckedApp claims only its one command, while this
  // test needs a body of its own.
  auto owned = std::make_unique<testing::FakeBackend>();
  // Still empty after the run if the scenario never got its answer, which the last check would
  // report.
  std::optional<Result<Json>> answer;
  owned->set_scenario([&](testing::FakeBackend& fake) {
    answer = fake.invoke("main", "check_inside", Json::object());
  });
  ApplicationBuilder builder(std::move(owned));
  builder.set_command_dispatcher([](CommandCall& call) {
    // Starts a second check on the thread that is still serving the first call. If the lock were
    // held while the body runs, this could block for good. The application is also reached through
    // the call here, so it has to happen before the call is moved away.
    const bool alert = detail::page_dialog_admitted(call.application().core(), "main",
                                                    service_page("/"), detail::PageDialog::Alert);
    answer_command(std::move(call), Json(alert));
    return true;
  });
  ASSERT_EQ(builder.run_application(program_context()), Result<int>(0));
  EXPECT_EQ(answer, Result<Json>(Json(true)));
}

struct DialogCase {
  std::string window;
  std::string page;
  // What the check should say for each kind of dialog opened by that page in that window.
  bool confirm_admitted;
  bool alert_admitted;
};

void PrintTo(const DialogCase& c, std::ostream* out) {
  *out << c.window << " '" << c.page << '\'';
}

class PageDialogCheck : public ::testing::TestWithParam<DialogCase> {};

// Asks the check directly, without a page call. The outcome agrees with the command table above,
// where "main" may run plugin:dialog|message but not plugin:dialog|confirm, and "settings" may not
// run plugin:dialog|message.
TEST_P(PageDialogCheck, ConfirmIsRefusedAndAlertAdmittedOnlyAsTheDialogCommandsAre) {
  const auto& c = GetParam();
  CheckedApp app;
  ASSERT_EQ(app.run(program_context(),
                    [&](testing::FakeBackend& fake) {
                      const auto& core = fake.application().core();
                      EXPECT_EQ(detail::page_dialog_admitted(core, c.window, c.page,
                                                             detail::PageDialog::Confirm),
                                c.confirm_admitted);
                      EXPECT_EQ(detail::page_dialog_admitted(core, c.window, c.page,
                                                             detail::PageDialog::Alert),
                                c.alert_admitted);
                    }),
            Result<int>(0));
  // Deciding about a dialog only consults the grants; it must not run a facility command.
  EXPECT_TRUE(app.facility_ran.empty());
}

// Only an alert in "main" on a service page is admitted. The second case changes the window, the
// third the page, and the last has an empty page address, which is refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, PageDialogCheck,
    ::testing::Values(DialogCase{"main", service_page("/letters"), false, true},
                      DialogCase{"settings", service_page("/"), false, false},
                      DialogCase{"main", std::string(sign_in_page), false, false},
                      DialogCase{"main", "", false, false}));

}  // namespace
}  // namespace scrivan::framework

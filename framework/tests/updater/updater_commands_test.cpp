// The updater's page commands through the real router on the in-memory backend: argument and
// resource errors, and checks against a local HTTP server.
#include <gtest/gtest.h>

#include "framework/facilities/updater.hpp"
#include "framework/testing/local_http_server.hpp"
#include "test_app.hpp"
#include "update_fixtures.hpp"

namespace scrivan::framework {
namespace {

using test::invoke_and_wait;

// Builds the expected value for a failed command, so that one EXPECT_EQ compares both the failure
// and its exact text.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// Runs the scenario in an application whose updater reads the given endpoints.
int run_updater(std::vector<std::string> endpoints,
                std::function<void(testing::FakeBackend&)> scenario) {
  auto owned = std::make_unique<testing::FakeBackend>();
  // The builder takes ownership of the backend below, so a plain pointer is kept for setting the
  // scenario; the builder lives until this function returns.
  auto* fake = owned.get();
  ApplicationBuilder builder(std::move(owned));
  builder.add_facility(std::make_unique<UpdaterFacility>());
  auto context = test::test_context();
  // A fixed version keeps the checks independent of the version being built.
  context.package_identity.version = *config::parse_semantic_version("1.0.0-rc.6");
  // An empty list leaves out the whole updater entry, which is how a test gets an unconfigured
  // updater. The fresh key only has to be readable, because no scenario here downloads a package.
  if (!endpoints.empty())
    context.configuration.plugin_settings["updater"] = {
        {"endpoints", endpoints}, {"pubkey", testing::TestKey::generate().public_key_base64()}};
  // The scenario must be in place before run_application, which runs it.
  fake->set_scenario(std::move(scenario));
  auto code = builder.run_application(std::move(context));
  // A run that fails to start gives -1, so the callers' comparison with 0 catches it. Failed
  // expectations inside a scenario are reported by the test framework and do not change this code.
  return code ? *code : -1;
}

TEST(UpdaterCommands, ArgumentsAndResourceIdsAreChecked) {
  // The endpoint is never relied on: the calls below are expected to fail on their arguments or
  // resource ids, not on a fetch.
  EXPECT_EQ(run_updater({"http://127.0.0.1:9/m.json"},
                        [](testing::FakeBackend& fake) {
                          // Each bad argument is reported by name with the form it should have
                          // had. The timeout limit of 86400000 ms is 24 hours, and the header
                          // entry is wrong because it has one text instead of a name and a value.
                          const std::pair<Json, std::string> checks[] = {
                              {{{"timeout", -5}},
                               "invalid args `timeout` for command `check`: expected "
                               "milliseconds from 1 to 86400000"},
                              {{{"headers", Json::array({Json::array({"a"})})}},
                               "invalid args `headers` for command `check`: expected a "
                               "list of [name, value] texts"},
                              {{{"allowDowngrades", "yes"}},
                               "invalid args `allowDowngrades` for command `check`: "
                               "invalid type: string \"yes\", expected a boolean"},
                          };
                          for (const auto& [arguments, error] : checks)
                            EXPECT_EQ(invoke_and_wait(fake, "plugin:updater|check", arguments),
                                      refused(error));
                          // No check has stored an update in this run, so no id can be valid; the
                          // channel argument is well formed and leaves the id as the only problem.
                          EXPECT_EQ(invoke_and_wait(fake, "plugin:updater|download",
                                                    {{"rid", 77}, {"onEvent", "__CHANNEL__:1"}}),
                                    refused("The resource id 77 is invalid."));
                          EXPECT_EQ(invoke_and_wait(fake, "plugin:updater|download_and_install",
                                                    {{"onEvent", "__CHANNEL__:1"}}),
                                    refused("invalid args `rid` for command "
                                            "`download_and_install`: command "
                                            "download_and_install missing required key "
                                            "rid"));
                          // Neither id exists, and the error names 3: the update is looked up
                          // before the package bytes.
                          EXPECT_EQ(invoke_and_wait(fake, "plugin:updater|install",
                                                    {{"updateRid", 3}, {"bytesRid", 4}}),
                                    refused("The resource id 3 is invalid."));
                        }),
            0);
}

TEST(UpdaterCommands, NoContentIsNoUpdateAndFailingEndpointsAreOneError) {
  // Declared outside both runs so that it keeps serving until the second one has ended.
  testing::LocalHttpServer server;
  // The 500 is skipped and the 204 after it decides the result: the page gets JSON null, a success
  // and not an error.
  EXPECT_EQ(run_updater({server.url("/status/500"), server.url("/status/204")},
                        [](testing::FakeBackend& fake) {
                          EXPECT_EQ(invoke_and_wait(fake, "plugin:updater|check", Json::object()),
                                    Result<Json>(nullptr));
                        }),
            0);
  // When both endpoints fail, the page gets one general text that mentions neither status.
  EXPECT_EQ(run_updater({server.url("/status/500"), server.url("/status/404")},
                        [](testing::FakeBackend& fake) {
                          EXPECT_EQ(
                              invoke_and_wait(fake, "plugin:updater|check", Json::object()),
                              refused("Could not fetch a valid release JSON from the remote"));
                        }),
            0);
}

TEST(UpdaterCommands, AnUnconfiguredUpdaterSaysSo) {
  // The application still starts and ends with 0; the missing settings surface only when the page
  // calls check.
  EXPECT_EQ(run_updater({},
                        [](testing::FakeBackend& fake) {
                          EXPECT_EQ(invoke_and_wait(fake, "plugin:updater|check", Json::object()),
                                    refused("the updater has no settings"));
                        }),
            0);
}

}  // namespace
}  // namespace scrivan::framework

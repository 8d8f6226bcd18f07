// The key-value store facility through the router: content, change events, saving (auto-save,
// save, close, exit), defaults and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/facilities/key_value_store.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

namespace fs = std::filesystem;
using test::invoke_and_wait;

// Builds the error side of a result for comparison with a refused call.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// Reads in binary mode so the comparison sees the exact bytes; a file that cannot be opened gives
// an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls for about two seconds at least, since an auto-save happens some time after the change. It
// returns as soon as the file is there, and the last check decides the answer.
bool eventually_exists(const fs::path& file) {
  for (int i = 0; i < 2000 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return fs::exists(file);
}

// Gives each test its own data folder and removes it afterwards, so no store file carries over
// between tests.
class StoreFacilityTest : public ::testing::Test {
 protected:
  // The variable must be set before run(), because store files are resolved below it.
  void SetUp() override {
    data_home = fs::temp_directory_path() /
                ("scrivan-store-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data_home);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(data_home); }

  // Where the facility keeps a store of this name; an empty name gives the identifier's folder
  // itself.
  fs::path store_path(std::string_view name) const {
    return data_home / "example.scrivan.client" / name;
  }

  // Each call is one complete life of an application, including its exit, so files written on exit
  // can be checked once it returns.
  void run(const std::function<void(testing::FakeBackend&)>& scenario) {
    test::TestApp app;
    app.builder->add_facility(std::make_unique<KeyValueStoreFacility>());
    ASSERT_EQ(app.run(scenario), 0);
  }

  fs::path data_home;
};

// Adds the facility prefix and waits for the answer, which may come from a worker.
Result<Json> call(testing::FakeBackend& fake, std::string command, Json arguments) {
  return invoke_and_wait(fake, "plugin:store|" + command, std::move(arguments));
}

TEST_F(StoreFacilityTest, KeepsValuesAndAnnouncesEveryChange) {
  run([&](testing::FakeBackend& fake) {
    // The listener must be registered before the first change, or the early events would be
    // missing from the list below.
    ASSERT_TRUE(
        fake.invoke("main", "plugin:event|listen",
                    {{"event", "store://change"}, {"target", {{"kind", "Any"}}}, {"handler", 9}})
            .has_value());
    // Load answers the resource id that the later commands use to name this store.
    const auto rid = *call(fake, "load", {{"path", "settings.json"}});
    EXPECT_EQ(call(fake, "set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}}),
              Result<Json>(nullptr));
    EXPECT_EQ(call(fake, "set", {{"rid", rid}, {"key", "zoom"}, {"value", {{"level", 2}}}}),
              Result<Json>(nullptr));
    // The answer is a pair of value and existence, so a stored null can be told from a missing
    // key.
    EXPECT_EQ(call(fake, "get", {{"rid", rid}, {"key", "theme"}}),
              Result<Json>(Json::array({"dark", true})));
    EXPECT_EQ(call(fake, "get", {{"rid", rid}, {"key", "missing"}}),
              Result<Json>(Json::array({nullptr, false})));
    EXPECT_EQ(call(fake, "has", {{"rid", rid}, {"key", "zoom"}}), Result<Json>(true));
    EXPECT_EQ(call(fake, "length", {{"rid", rid}}), Result<Json>(2));
    EXPECT_EQ(call(fake, "keys", {{"rid", rid}}), Result<Json>(Json::array({"theme", "zoom"})));
    EXPECT_EQ(call(fake, "entries", {{"rid", rid}}),
              Result<Json>(Json::array({{"theme", "dark"}, {"zoom", {{"level", 2}}}})));
    EXPECT_EQ(call(fake, "delete", {{"rid", rid}, {"key", "theme"}}), Result<Json>(true));
    // The key is already gone, so the answer is false and no event follows.
    EXPECT_EQ(call(fake, "delete", {{"rid", rid}, {"key", "theme"}}), Result<Json>(false));
    EXPECT_EQ(call(fake, "values", {{"rid", rid}}), Result<Json>(Json::array({{{"level", 2}}})));
    // The events carry the resolved path. The weak form is used because the file need not exist
    // yet.
    const auto file = fs::weakly_canonical(store_path("settings.json")).string();
    std::vector<Json> payloads;
    for (const auto& delivered : fake.delivered_events("main"))
      payloads.push_back(delivered["event"]["payload"]);
    // Two sets and one successful delete make three events; reads and the second delete add none.
    // A deletion is announced with a null value and `exists` false.
    const std::vector<Json> expected = {
        {{"path", file},
         {"resourceId", rid},
         {"key", "theme"},
         {"value", "dark"},
         {"exists", true}},
        {{"path", file},
         {"resourceId", rid},
         {"key", "zoom"},
         {"value", {{"level", 2}}},
         {"exists", true}},
        {{"path", file},
         {"resourceId", rid},
         {"key", "theme"},
         {"value", nullptr},
         {"exists", false}},
    };
    EXPECT_EQ(payloads, expected);
  });
}

TEST_F(StoreFacilityTest, SavesAfterTheDelayAndSurvivesARestart) {
  run([&](testing::FakeBackend& fake) {
    const auto rid = *call(fake, "load", {{"path", "prefs/settings.json"}});
    EXPECT_FALSE(fs::exists(store_path("prefs/settings.json")));  // written only on first save
    // The load gave no options, so this change is saved by the default auto-save.
    ASSERT_TRUE(call(fake, "set", {{"rid", rid}, {"key", "a"}, {"value", 1}}).has_value());
    EXPECT_TRUE(eventually_exists(store_path("prefs/settings.json")));
  });
  // Files are indented by two spaces and have no newline at the end.
  EXPECT_EQ(read_text(store_path("prefs/settings.json")), "{\n  \"a\": 1\n}");
  // A new application has an empty memory, so the value can only come from the file.
  run([&](testing::FakeBackend& fake) {
    const auto rid = *call(fake, "load", {{"path", "prefs/settings.json"}});
    EXPECT_EQ(call(fake, "get", {{"rid", rid}, {"key", "a"}}),
              Result<Json>(Json::array({1, true})));
  });
}

TEST_F(StoreFacilityTest, WithoutAutoSaveItIsWrittenOnSaveCloseOrExit) {
  run([&](testing::FakeBackend& fake) {
    const auto off =
        *call(fake, "load", {{"path", "off.json"}, {"options", {{"autoSave", false}}}});
    ASSERT_TRUE(call(fake, "set", {{"rid", off}, {"key", "k"}, {"value", "v"}}).has_value());
    // Leaves time for a wrong auto-save to show itself before the file is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(fs::exists(store_path("off.json")));
    EXPECT_EQ(call(fake, "save", {{"rid", off}}), Result<Json>(nullptr));
    EXPECT_EQ(read_text(store_path("off.json")), "{\n  \"k\": \"v\"\n}");
    // A pending auto-save is flushed by closing the store; the old form spreads the options.
    const auto slow = *call(fake, "load", {{"path", "slow.json"}, {"autoSave", 60000}});
    // A delay of 60000 ms is far longer than the test, so the file found after closing was written
    // by the close itself.
    ASSERT_TRUE(call(fake, "set", {{"rid", slow}, {"key", "k"}, {"value", 1}}).has_value());
    EXPECT_EQ(fake.invoke("main", "plugin:resources|close", {{"rid", slow}}),
              Result<Json>(nullptr));
    EXPECT_TRUE(fs::exists(store_path("slow.json")));
    // Closing also removes the store from the lookup by path; a null answer means none is open.
    EXPECT_EQ(call(fake, "get_store", {{"path", "slow.json"}}), Result<Json>(nullptr));
    const auto last =
        *call(fake, "load", {{"path", "exit.json"}, {"options", {{"autoSave", false}}}});
    // Neither saved nor closed here: only the exit at the end of this run can write it, so the
    // file is read after run() returns.
    ASSERT_TRUE(call(fake, "set", {{"rid", last}, {"key", "at"}, {"value", "exit"}}).has_value());
  });
  EXPECT_EQ(read_text(store_path("exit.json")), "{\n  \"at\": \"exit\"\n}");
}

TEST_F(StoreFacilityTest, OneRidPerFileDefaultsResetAndCreateNew) {
  // An output stream does not create folders, so the identifier's folder must be there first.
  fs::create_directories(store_path(""));
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the application starts.
  std::ofstream(store_path("d.json")) << R"({"b": 2, "c": 3})";
  run([&](testing::FakeBackend& fake) {
    // The key b is in both the defaults and the file, which shows which one wins: the file's 2
    // replaces the default 1, while a comes from the defaults and c from the file.
    const Json defaults = {{"a", 1}, {"b", 1}};
    const auto rid =
        *call(fake, "load", {{"path", "d.json"}, {"options", {{"defaults", defaults}}}});
    // A second load of an open file answers the existing id, so both callers work on the same
    // store.
    EXPECT_EQ(call(fake, "load", {{"path", "d.json"}}), Result<Json>(rid));
    EXPECT_EQ(call(fake, "get_store", {{"path", "d.json"}}), Result<Json>(rid));
    EXPECT_EQ(call(fake, "entries", {{"rid", rid}}),
              Result<Json>(Json::array({{"a", 1}, {"b", 2}, {"c", 3}})));
    // Reset returns to the defaults alone: b falls back to 1 and c disappears.
    EXPECT_EQ(call(fake, "reset", {{"rid", rid}}), Result<Json>(nullptr));
    EXPECT_EQ(call(fake, "entries", {{"rid", rid}}),
              Result<Json>(Json::array({{"a", 1}, {"b", 1}})));
    // Unlike reset, clear leaves nothing, not even the defaults.
    EXPECT_EQ(call(fake, "clear", {{"rid", rid}}), Result<Json>(nullptr));
    EXPECT_EQ(call(fake, "length", {{"rid", rid}}), Result<Json>(0));
    // Reload takes the file's two keys and does not merge the defaults again; with a added there
    // would be three.
    EXPECT_EQ(call(fake, "reload", {{"rid", rid}}), Result<Json>(nullptr));
    EXPECT_EQ(call(fake, "length", {{"rid", rid}}), Result<Json>(2));
    // With `createNew` the file's content is ignored and the store starts empty under a new id,
    // while the old id stops working.
    const auto fresh =
        *call(fake, "load", {{"path", "d.json"}, {"options", {{"createNew", true}}}});
    EXPECT_NE(fresh, rid);
    EXPECT_EQ(call(fake, "length", {{"rid", fresh}}), Result<Json>(0));
    EXPECT_EQ(call(fake, "length", {{"rid", rid}}),
              refused("The resource id " + rid.dump() + " is invalid."));
    // There is no o.json on disk, so the store holds just the default key.
    const auto replaced = *call(
        fake, "load",
        {{"path", "o.json"}, {"options", {{"defaults", {{"x", 1}}}, {"overrideDefaults", true}}}});
    EXPECT_EQ(call(fake, "keys", {{"rid", replaced}}), Result<Json>(Json::array({"x"})));
  });
}

TEST_F(StoreFacilityTest, BadInputIsRejectedAndNothingIsWritten) {
  struct Case {
    std::string command;
    Json arguments;
    std::string error;
  };
  // Options are accepted both inside `options` and spread beside `path`, and rows of both forms
  // appear. The "get" row lacks its key as well, yet the id is reported, so the id is checked
  // first.
  const std::vector<Case> cases = {
      {"load", {{"path", "/etc/scrivan.json"}}, "forbidden path: /etc/scrivan.json"},
      {"load", {{"path", "../escape.json"}}, "forbidden path: ../escape.json"},
      {"load",
       {{"path", 3}},
       "invalid args `path` for command `load`: invalid type: integer `3`, "
       "expected a string"},
      {"load",
       {{"path", "x.json"}, {"options", {{"serializeFnName", "yaml"}}}},
       "Serialize Function \"yaml\" not found"},
      {"load",
       {{"path", "x.json"}, {"deserializeFnName", "yaml"}},
       "Deserialize Function \"yaml\" not found"},
      {"load",
       {{"path", "x.json"}, {"options", {{"defaults", {1, 2}}}}},
       "invalid args `defaults` for command `load`: invalid type: sequence, "
       "expected a map"},
      {"load",
       {{"path", "x.json"}, {"options", {{"autoSave", "soon"}}}},
       "invalid args `autoSave` for command `load`: invalid type: string \"soon\", "
       "expected a boolean or milliseconds"},
      {"set", {{"rid", 77777}, {"key", "k"}, {"value", 1}}, "The resource id 77777 is invalid."},
      {"get", {{"rid", 77777}}, "The resource id 77777 is invalid."},
      {"keys",
       {{"rid", "1"}},
       "invalid args `rid` for command `keys`: invalid type: string \"1\", "
       "expected u32"},
  };
  run([&](testing::FakeBackend& fake) {
    for (const auto& c : cases)
      EXPECT_EQ(call(fake, c.command, c.arguments), refused(c.error)) << c.arguments.dump();
    // Auto-save is off so that no file appears while the scenario runs; the reload below depends
    // on its absence.
    const auto rid = *call(fake, "load", {{"path", "never-saved.json"}, {"autoSave", false}});
    EXPECT_EQ(call(fake, "set", {{"rid", rid}, {"value", 1}}),
              refused("invalid args `key` for command `set`: command "
                      "set missing required key key"));
    EXPECT_EQ(call(fake, "set", {{"rid", rid}, {"key", "k"}}),
              refused("invalid args `value` for command `set`: command "
                      "set missing required key value"));
    // Only the fixed beginning, 33 characters, is compared, because the rest of the message varies
    // with the folder.
    EXPECT_EQ(call(fake, "reload", {{"rid", rid}}).error().substr(0, 33),
              "failed to read store file at path");
    // A key of 1 << 20, or 1048576, characters is accepted: this command sets no smaller limit.
    EXPECT_EQ(call(fake, "set", {{"rid", rid}, {"key", std::string(1 << 20, 'k')}, {"value", 1}}),
              Result<Json>(nullptr));
    // One entry proves that the two refused sets above stored nothing.
    EXPECT_EQ(call(fake, "length", {{"rid", rid}}), Result<Json>(1));
  });
  // "../escape.json" seen from the identifier's folder would be this file.
  EXPECT_FALSE(fs::exists(data_home / "escape.json"));
  // Loads refused for bad options must not leave a store behind that would be written on exit.
  EXPECT_FALSE(fs::exists(store_path("x.json")));
}

}  // namespace
}  // namespace scrivan::framework

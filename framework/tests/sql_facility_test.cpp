// The SQL facility through the router: bound values, placeholders, column types, errors, the
// preloaded letter database and its survival across runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "framework/facilities/sql.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

namespace fs = std::filesystem;
using test::invoke_and_wait;

// Makes the error side of a result, so an expected refusal can be compared directly with a
// command's answer.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// A fresh configuration folder per test, so databases never leak between tests.
class SqlFacilityTest : public ::testing::Test {
 protected:
  // The variable has to be set before run() starts an application, since the databases are placed
  // below it.
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel out of each other's
    // folders.
    config_home = fs::temp_directory_path() /
                  ("scrivan-sql-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an aborted earlier run with the same process id may have left behind.
    fs::remove_all(config_home);
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(config_home); }

  // A relative name in a "sqlite:" URL lands in the identifier's folder below the configuration
  // home.
  fs::path letters_file() const { return config_home / "example.scrivan.client" / "letters.db"; }

  // One run of the application with the SQL facility preloading the letter database.
  void run(const std::function<void(testing::FakeBackend&)>& scenario) {
    // Every call builds a new application and runs it to its end, so two calls in one test act as
    // a restart on the same files.
    test::TestApp app;
    app.builder->add_facility(std::make_unique<SqlFacility>());
    auto context = test::test_context();
    // The preload opens the database without a "load" command, which is why execute() and select()
    // can be used at once.
    context.configuration.plugin_settings["sql"] = {{"preload", {"sqlite:letters.db"}}};
    ASSERT_EQ(app.run(scenario, std::move(context)), 0);
  }

  fs::path config_home;
};

// On success the answer is a pair: the number of changed rows, then the last inserted row id.
Result<Json> execute(testing::FakeBackend& fake, std::string query, Json values = Json::array()) {
  return invoke_and_wait(
      fake, "plugin:sql|execute",
      {{"db", "sqlite:letters.db"}, {"query", std::move(query)}, {"values", std::move(values)}});
}

// On success the answer is an array with one object per row, keyed by column name.
Result<Json> select(testing::FakeBackend& fake, std::string query, Json values = Json::array()) {
  return invoke_and_wait(
      fake, "plugin:sql|select",
      {{"db", "sqlite:letters.db"}, {"query", std::move(query)}, {"values", std::move(values)}});
}

TEST_F(SqlFacilityTest, TheLetterArchiveRoundTripsAndSurvivesARestart) {
  // The quote and the semicolon would end the statement if the value were pasted into the SQL
  // text; bound as a value it must come back unchanged.
  const std::string hostile = "Robert'); DROP TABLE letters;--";
  run([&](testing::FakeBackend& fake) {
    // Two statements in one call: both must run, and neither changes rows, hence 0 and 0.
    EXPECT_EQ(execute(fake,
                      "CREATE TABLE letters (id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
                      "CREATE INDEX letters_title ON letters (title);"),
              Result<Json>(Json::array({0, 0})));
    EXPECT_EQ(execute(fake, "INSERT INTO letters (title, body) VALUES (?, ?)", {hostile, "a;b"}),
              Result<Json>(Json::array({1, 1})));
    // The numbers choose the value, not the order of appearance: $2 puts "t" in the title and $1
    // puts "second" in the body.
    EXPECT_EQ(execute(fake, "INSERT INTO letters (title, body) VALUES ($2, $1)", {"second", "t"}),
              Result<Json>(Json::array({1, 2})));
    // A statement without changes after one with them counts none.
    EXPECT_EQ(execute(fake, "CREATE TABLE drafts (id INTEGER)"), Result<Json>(Json::array({0, 2})));
    // Both rows have an id above 0, so two change; an update inserts nothing, so the last id stays
    // 2.
    EXPECT_EQ(execute(fake, "UPDATE letters SET body = ? WHERE id > ?", {"x", 0}),
              Result<Json>(Json::array({2, 2})));
  });
  EXPECT_TRUE(fs::exists(letters_file()));
  // A second application reads the same file; body is "x" in both rows because of the update in
  // the first run.
  run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(select(fake, "SELECT id, title, body FROM letters ORDER BY id"),
              Result<Json>(Json::array({{{"id", 1}, {"title", hostile}, {"body", "x"}},
                                        {{"id", 2}, {"title", "t"}, {"body", "x"}}})));
    EXPECT_EQ(select(fake, "SELECT count(*) AS n FROM letters WHERE title = ?", {hostile}),
              Result<Json>(Json::array({{{"n", 1}}})));
    // The database is expected in write-ahead logging mode, which SQLite records in the file.
    EXPECT_EQ(select(fake, "PRAGMA journal_mode"),
              Result<Json>(Json::array({{{"journal_mode", "wal"}}})));
  });
}

// The last query covers binding alone: 5 becomes a REAL, true becomes the text "true", and ?9 has
// no ninth value and reads as NULL.
TEST_F(SqlFacilityTest, ValuesMapToColumnTypesAsThePageReadsThem) {
  run([&](testing::FakeBackend& fake) {
    ASSERT_TRUE(execute(fake,
                        "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BOOLEAN, d DATETIME, "
                        "x BLOB, n NUMERIC)")
                    .has_value());
    // The blob is a literal in the SQL, so only six values are bound for seven columns.
    ASSERT_TRUE(execute(fake, "INSERT INTO t VALUES (?, ?, ?, ?, ?, X'00FF', ?)",
                        {5, 2.5, "text", 1, "2024-05-23 10:00:00", nullptr})
                    .has_value());
    // The declared column type shapes the answer: the 1 in the BOOLEAN column returns as true, the
    // blob as an array of byte numbers, and the 5 is a whole number again through the INTEGER
    // column.
    EXPECT_EQ(select(fake, "SELECT * FROM t"),
              Result<Json>(Json::array({{{"i", 5},
                                         {"r", 2.5},
                                         {"s", "text"},
                                         {"b", true},
                                         {"d", "2024-05-23 10:00:00"},
                                         {"x", {0, 255}},
                                         {"n", nullptr}}})));
    // Every number binds as REAL; a TEXT column keeps it as such.
    EXPECT_EQ(
        select(fake, "SELECT typeof(?) AS a, ? AS b, ?3 AS c, ?9 AS d", {5, "x", true}),
        Result<Json>(Json::array({{{"a", "real"}, {"b", "x"}, {"c", "true"}, {"d", nullptr}}})));
  });
}

// Errors are compared in full, so a changed wording, even one that comes from SQLite, fails here.
TEST_F(SqlFacilityTest, RefusalsCarryTheirExactTexts) {
  struct Case {
    std::string command;
    Json arguments;
    std::string error;
  };
  // The rows cover SQLite's own errors, named parameters, missing or mistyped arguments, and URLs.
  // $a has its own text because a dollar sign is accepted before a number. A database URL needs
  // the "sqlite:" scheme and a path that is neither absolute nor climbing out with "..".
  const std::vector<Case> cases = {
      {"select",
       {{"db", "sqlite:letters.db"}, {"query", "SELECT * FROM missing"}, {"values", Json::array()}},
       "error returned from database: (code: 1) no such table: missing"},
      {"execute",
       {{"db", "sqlite:letters.db"}, {"query", "SELEC 1"}, {"values", Json::array()}},
       "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"select",
       {{"db", "sqlite:letters.db"}, {"query", "SELECT :a"}, {"values", {1}}},
       "unsupported SQL parameter format: :a"},
      {"select",
       {{"db", "sqlite:letters.db"}, {"query", "SELECT @a"}, {"values", {1}}},
       "unsupported SQL parameter format: @a"},
      {"select",
       {{"db", "sqlite:letters.db"}, {"query", "SELECT $a"}, {"values", {1}}},
       "parameters with non-integer names are not currently supported: a"},
      {"select",
       {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "database sqlite:other.db not loaded"},
      {"select",
       {{"db", "sqlite:letters.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `select`: invalid type: string \"x\", "
       "expected a sequence"},
      {"execute",
       {{"db", "sqlite:letters.db"}, {"values", Json::array()}},
       "invalid args `query` for command `execute`: command execute "
       "missing required key query"},
      {"load", {{"db", "letters.db"}}, "invalid connection url: letters.db"},
      {"load", {{"db", "postgres:letters.db"}}, "invalid connection url: postgres:letters.db"},
      {"load", {{"db", "sqlite:/etc/passwd"}}, "invalid connection url: sqlite:/etc/passwd"},
      {"load", {{"db", "sqlite:../escape.db"}}, "invalid connection url: sqlite:../escape.db"},
      {"load",
       {{"db", 5}},
       "invalid args `db` for command `load`: invalid type: integer `5`, expected a "
       "string"},
      {"close", {{"db", "sqlite:nothing.db"}}, "database sqlite:nothing.db not loaded"},
  };
  run([&](testing::FakeBackend& fake) {
    // All rows share one application, so a refusal that damaged the open database would show in
    // the query after the loop.
    for (const auto& c : cases)
      EXPECT_EQ(invoke_and_wait(fake, "plugin:sql|" + c.command, c.arguments), refused(c.error))
          << c.arguments.dump();
    // The database still answers after every refusal.
    EXPECT_EQ(select(fake, "SELECT 1 AS one"), Result<Json>(Json::array({{{"one", 1}}})));
  });
  // "../escape.db" seen from the identifier's folder would be this file.
  EXPECT_FALSE(fs::exists(config_home / "escape.db"));
}

TEST_F(SqlFacilityTest, LoadAnswersItsTextAndCloseEndsTheDatabase) {
  run([&](testing::FakeBackend& fake) {
    // Load answers the URL it was given, which is also the name later calls pass as `db`.
    EXPECT_EQ(invoke_and_wait(fake, "plugin:sql|load", {{"db", "sqlite:notes/archive.db"}}),
              Result<Json>("sqlite:notes/archive.db"));
    // Loading creates the missing "notes" folder and the database file, before any statement has
    // run.
    EXPECT_TRUE(fs::exists(config_home / "example.scrivan.client" / "notes" / "archive.db"));
    EXPECT_EQ(invoke_and_wait(fake, "plugin:sql|close", {{"db", "sqlite:notes/archive.db"}}),
              Result<Json>(true));
    // A query does not reopen a closed database; it is refused like one that was never loaded.
    EXPECT_EQ(
        invoke_and_wait(
            fake, "plugin:sql|select",
            {{"db", "sqlite:notes/archive.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}),
        refused("database sqlite:notes/archive.db not loaded"));
    // Without `db` the command closes every open database, including the preloaded one, as the
    // next check shows.
    EXPECT_EQ(invoke_and_wait(fake, "plugin:sql|close", Json::object()), Result<Json>(true));
    EXPECT_EQ(select(fake, "SELECT 1"), refused("database sqlite:letters.db not loaded"));
  });
}

}  // namespace
}  // namespace scrivan::framework

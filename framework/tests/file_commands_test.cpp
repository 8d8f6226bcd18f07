// The file-access facility's page commands through the router: the scope check before anything
// is touched, whole-file writes that replace atomically, line readers, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>

#include "framework/command_table.hpp"
#include "framework/facilities/file_access.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

namespace fs = std::filesystem;
using test::invoke_and_wait;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// A folder with a file in the page's scope ("scoped.bin"), a file outside it ("outside.txt") and
// links beside them; the application with the file-access facility.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("scrivan-fs-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    folder = fs::canonical(folder);
    scoped = folder / "scoped.bin";
    outside = folder / "outside.txt";
    for (int i = 0; i < 256; ++i)
      scoped_bytes.push_back(static_cast<char>(i));
    write_text(scoped, scoped_bytes);
    write_text(outside, "not for the page");
    fs::create_symlink(outside, folder / "link-out");
    fs::create_symlink(scoped, folder / "link-in");
    app.builder->add_facility(std::make_unique<FileAccessFacility>());
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs the scenario with the scoped file allowed.
  void run(const std::function<void(testing::FakeBackend&)>& scenario) {
    ASSERT_EQ(app.run([&](testing::FakeBackend& fake) {
      ASSERT_TRUE(
          shared_state<FileAccessFacility>(fake.application()).allow_page_file(scoped).has_value());
      scenario(fake);
    }),
              0);
  }

  // Runs one fs command directly on the facility's table with a binary body and headers, as the
  // page's write_file sends them.
  static Result<CommandValue> run_with_body(testing::FakeBackend& fake, std::optional<Bytes> body,
                                            std::map<std::string, std::string, std::less<>> headers,
                                            Json arguments = Json::object()) {
    std::promise<Result<CommandValue>> answered;
    CommandCall call(fake.application(), "plugin:fs|write_file", std::move(arguments), "main",
                     "main", [&](Result<CommandValue> answer) { answered.set_value(answer); });
    if (body)
      call.set_body(std::move(*body));
    call.set_headers(std::move(headers));
    const auto& facility = shared_state<FileAccessFacility>(fake.application());
    EXPECT_TRUE(run_from_table("write_file", call, facility.page_commands()));
    return answered.get_future().get();
  }

  test::TestApp app;
  fs::path folder;
  fs::path scoped;
  fs::path outside;
  std::string scoped_bytes;
};

Json bytes_json(std::string_view text) {
  Json bytes = Json::array();
  for (const char c : text)
    bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

TEST_F(FileCommands, ReadsTheScopedFileExactly) {
  run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|read_file", {{"path", scoped.string()}}),
              Result<Json>(bytes_json(scoped_bytes)));
    EXPECT_EQ(
        invoke_and_wait(fake, "plugin:fs|read_text_file", {{"path", "file://" + scoped.string()}}),
        Result<Json>(bytes_json(scoped_bytes)));
    // A link that resolves into the scope reaches the scoped file.
    EXPECT_EQ(
        invoke_and_wait(fake, "plugin:fs|read_file", {{"path", (folder / "link-in").string()}}),
        Result<Json>(bytes_json(scoped_bytes)));
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|exists", {{"path", scoped.string()}}),
              Result<Json>(true));
  });
}

struct Refusal {
  std::string command;
  std::function<Json(const fs::path& folder)> arguments;
  std::function<std::string(const fs::path& folder)> error;
};

TEST_F(FileCommands, RefusesEveryPathOutsideTheScopeAndTouchesNothing) {
  const auto forbidden = [](std::string name) {
    return [name](const fs::path& f) { return "forbidden path: " + (f / name).string(); };
  };
  const auto at = [](std::string key, std::string name) {
    return [key, name](const fs::path& f) { return Json{{key, (f / name).string()}}; };
  };
  const std::vector<Refusal> refusals = {
      {"read_file", at("path", "outside.txt"), forbidden("outside.txt")},
      {"read_file", at("path", "link-out"), forbidden("link-out")},
      {"read_text_file_lines", at("path", "link-out"), forbidden("link-out")},
      {"exists", at("path", "outside.txt"), forbidden("outside.txt")},
      {"exists", at("path", "missing"), forbidden("missing")},
      {"remove", at("path", "outside.txt"), forbidden("outside.txt")},
      {"remove", at("path", "link-out"), forbidden("link-out")},
      {"read_dir", at("path", ""),
       [](const fs::path& f) { return "forbidden path: " + (f / "").string(); }},
      {"mkdir", at("path", "new-folder"), forbidden("new-folder")},
      {"open", at("path", "outside.txt"), forbidden("outside.txt")},
      {"read_file",
       [](const fs::path& f) {
         return Json{{"path", (f / "x" / ".." / "outside.txt").string()}};
       },
       [](const fs::path&) {
         return std::string("cannot traverse directory, rewrite the path without the use of `../`");
       }},
      {"rename",
       [](const fs::path& f) {
         return Json{{"oldPath", (f / "scoped.bin").string()},
                     {"newPath", (f / "outside.txt").string()}};
       },
       forbidden("outside.txt")},
      // The application's own data folder is outside the scope like any other.
      {"read_file",
       [](const fs::path&) {
         return Json{{"path", "page-file-scope"}, {"options", {{"baseDir", 14}}}};
       },
       [](const fs::path&) {
         const char* data_home = std::getenv("XDG_DATA_HOME");
         return "forbidden path: " + std::string(data_home) +
                "/example.scrivan.client/page-file-scope";
       }},
  };
  run([&](testing::FakeBackend& fake) {
    for (const auto& refusal : refusals) {
      EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|" + refusal.command, refusal.arguments(folder)),
                refused(refusal.error(folder)))
          << refusal.command << " " << refusal.arguments(folder).dump();
    }
  });
  EXPECT_EQ(read_text(outside), "not for the page");
  EXPECT_EQ(read_text(scoped), scoped_bytes);
  EXPECT_FALSE(fs::exists(folder / "new-folder"));
}

TEST_F(FileCommands, AScopedFileSwappedForALinkOutsideIsRefused) {
  run([&](testing::FakeBackend& fake) {
    fs::remove(scoped);
    fs::create_symlink(outside, scoped);
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|read_file", {{"path", scoped.string()}}),
              refused("forbidden path: " + scoped.string()));
  });
}

TEST_F(FileCommands, WriteFileReplacesTheWholeFileFromTheBody) {
  run([&](testing::FakeBackend& fake) {
    ::chmod(scoped.c_str(), 0640);
    std::string encoded;
    for (const char c : scoped.string())
      encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    const auto answer = run_with_body(fake, Bytes{'n', 'e', 'w', 0, 255},
                                      {{"path", encoded}, {"options", "undefined"}});
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
    EXPECT_EQ(read_text(scoped), std::string("new\0\xff", 5));
    struct stat info {};
    ASSERT_EQ(::stat(scoped.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Nothing is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
      ++entries;
    EXPECT_EQ(entries, 4u);
    // A JSON number array in place of the arguments, appended.
    const auto appended = run_with_body(
        fake, std::nullopt, {{"path", scoped.string()}, {"options", R"({"append":true})"}},
        Json::array({'!', '?'}));
    EXPECT_TRUE(appended.has_value());
    EXPECT_EQ(read_text(scoped), std::string("new\0\xff!?", 7));
  });
}

TEST_F(FileCommands, WriteFileRefusalsLeaveEverythingAsItWas) {
  run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(run_with_body(fake, Bytes{'x'}, {}).error(), "missing file path");
    EXPECT_EQ(run_with_body(fake, Bytes{'x'}, {{"path", outside.string()}}).error(),
              "forbidden path: " + outside.string());
    EXPECT_EQ(run_with_body(fake, Bytes{'x'}, {{"path", (folder / "link-out").string()}}).error(),
              "forbidden path: " + (folder / "link-out").string());
    EXPECT_EQ(run_with_body(fake, Bytes{'x'},
                            {{"path", scoped.string()}, {"options", R"({"createNew":true})"}})
                  .error(),
              "failed to open file at path: " + scoped.string() +
                  " with error: File exists (os error 17)");
    EXPECT_EQ(run_with_body(fake, std::nullopt, {{"path", scoped.string()}}, Json::array({1, 256}))
                  .error(),
              "invalid args `data` for command `write_file`: invalid value: integer "
              "`256`, expected u8");
  });
  EXPECT_EQ(read_text(outside), "not for the page");
  EXPECT_EQ(read_text(scoped), scoped_bytes);
}

TEST_F(FileCommands, LineReaderGivesLinesThenTheEndFlag) {
  write_text(scoped, "first\r\nsecond\n\nlast");
  run([&](testing::FakeBackend& fake) {
    const auto rid =
        invoke_and_wait(fake, "plugin:fs|read_text_file_lines", {{"path", scoped.string()}});
    ASSERT_TRUE(rid.has_value()) << rid.error();
    std::vector<Json> answers;
    for (int i = 0; i < 5; ++i)
      answers.push_back(
          *invoke_and_wait(fake, "plugin:fs|read_text_file_lines_next", {{"rid", *rid}}));
    const std::vector<Json> expected = {
        bytes_json(std::string("first\0", 6)), bytes_json(std::string("second\0", 7)),
        bytes_json(std::string("\0", 1)), bytes_json(std::string("last\0", 5)), Json::array({1})};
    EXPECT_EQ(answers, expected);
    // The reader closed itself at the end.
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|read_text_file_lines_next", {{"rid", *rid}}),
              refused("The resource id " + rid->dump() + " is invalid."));
  });
}

TEST_F(FileCommands, AnOpenHandleWritesUntilClosed) {
  run([&](testing::FakeBackend& fake) {
    const auto rid = invoke_and_wait(
        fake, "plugin:fs|open",
        {{"path", scoped.string()},
         {"options", {{"write", true}, {"read", false}, {"truncate", true}, {"create", true}}}});
    ASSERT_TRUE(rid.has_value()) << rid.error();
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|write", {{"rid", *rid}, {"data", {104, 105}}}),
              Result<Json>(2));
    EXPECT_EQ(fake.invoke("main", "plugin:resources|close", {{"rid", *rid}}),
              Result<Json>(nullptr));
    EXPECT_EQ(read_text(scoped), "hi");
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|write", {{"rid", *rid}, {"data", {1}}}),
              refused("The resource id " + rid->dump() + " is invalid."));
    // No options object: read only, so a write through it fails.
    const auto reading = invoke_and_wait(fake, "plugin:fs|open", {{"path", scoped.string()}});
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|write", {{"rid", *reading}, {"data", {1}}}),
              refused("failed to write file at path: " + scoped.string() +
                      " with error: Bad file descriptor (os error 9)"));
    EXPECT_EQ(read_text(scoped), "hi");
  });
}

TEST_F(FileCommands, BadInputIsRejectedClearly) {
  const std::string fs_prefix = "invalid args ";
  struct Case {
    std::string command;
    Json arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"read_file", Json::object(),
       "invalid args `path` for command `read_file`: command read_file "
       "missing required key path"},
      {"read_file",
       {{"path", 7}},
       "invalid args `path` for command `read_file`: invalid type: integer `7`, "
       "expected a string"},
      {"read_file",
       {{"path", "x"}, {"options", {{"baseDir", "AppData"}}}},
       "invalid args `options` for command `read_file`: invalid type: string "
       "\"AppData\", expected u64"},
      {"read_file", {{"path", "x"}, {"options", {{"baseDir", 99}}}}, "unknown path"},
      {"mkdir",
       {{"path", "x"}, {"options", {{"recursive", "yes"}}}},
       "invalid args `options` for command `mkdir`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"write", {{"rid", 4000000000u}, {"data", {1}}}, "The resource id 4000000000 is invalid."},
      {"write",
       {{"rid", -1}, {"data", {1}}},
       "invalid args `rid` for command `write`: invalid value: integer `-1`, expected "
       "u32"},
      {"read_text_file_lines_next", {{"rid", 123456}}, "The resource id 123456 is invalid."},
      {"rename",
       {{"oldPath", "a"}},
       "invalid args `newPath` for command `rename`: command rename missing "
       "required key newPath"},
      {"scope-app-index", Json::object(), "Command scope-app-index not found"},
  };
  run([&](testing::FakeBackend& fake) {
    for (const auto& c : cases)
      EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|" + c.command, c.arguments), refused(c.error))
          << c.command;
    // A huge value is data like any other: refused by the scope check, nothing written.
    EXPECT_EQ(invoke_and_wait(fake, "plugin:fs|read_file", {{"path", std::string(1 << 20, 'a')}})
                  .error()
                  .substr(0, 16),
              "forbidden path: ");
  });
  EXPECT_EQ(read_text(scoped), scoped_bytes);
}

}  // namespace
}  // namespace scrivan::framework

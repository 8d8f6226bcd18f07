// The path facility: lexical rules and base folders, through the router.
#include "path_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/base_directory.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

// One row of the table: the command without its "plugin:path|" prefix, its arguments, and the
// expected answer, which holds either a value or an error text.
struct PathCase {
  std::string command;
  Json arguments;
  Result<Json> answer;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row shows its command and
// arguments instead of raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) {
  *out << c.command << ' ' << c.arguments.dump();
}

class PathCommand : public ::testing::TestWithParam<PathCase> {};

// Each row starts its own application, so no row depends on another. The inner check compares the
// answer inside the loop, the outer one requires exit code 0.
TEST_P(PathCommand, AnswersAsThePageExpects) {
  const auto& c = GetParam();
  test::TestApp app;
  EXPECT_EQ(app.run([&](testing::FakeBackend& fake) {
    EXPECT_EQ(fake.invoke("main", "plugin:path|" + c.command, c.arguments), c.answer);
  }),
            0);
}

// Wraps the text as the error side of the result; a bare string would convert to a Json value and
// so count as success.
Result<Json> error(std::string text) {
  return std::unexpected(std::move(text));
}

// Normalizing "a//b/../../.." drops b, then a, and keeps the last ".."; under a root, as in
// "/../x", the extra ".." vanishes. Join glues its parts, so "a", "", "b/", "../c" give a/b/../c
// and then a/c, while resolve starts again at each absolute part, so "/d" discards what came
// before. The `ext` of basename is cut as plain text: "json" leaves "b.". Number 11 encodes a
// leading slash as _root_ and ".." as _up_, which keeps the result below its base folder.
INSTANTIATE_TEST_SUITE_P(
    Table, PathCommand,
    ::testing::Values(
        PathCase{"normalize", {{"path", "/a/./b/../c/"}}, Json("/a/c/")},
        PathCase{"normalize", {{"path", "a//b/../../.."}}, Json("..")},
        PathCase{"normalize", {{"path", ".."}}, Json("..")},
        PathCase{"normalize", {{"path", "."}}, Json(".")},
        PathCase{"normalize", {{"path", ""}}, Json(".")},
        PathCase{"normalize", {{"path", "/../x"}}, Json("/x")},
        PathCase{"normalize", {{"path", "//"}}, Json("/")},
        PathCase{"join", {{"paths", {"a", "", "b/", "../c"}}}, Json("a/c")},
        PathCase{"join", {{"paths", Json::array()}}, Json(".")},
        PathCase{"join", {{"paths", {"/x", "y"}}}, Json("/x/y")},
        PathCase{"resolve", {{"paths", {"/a/b", "../c", "/d", "e/"}}}, Json("/d/e")},
        PathCase{"dirname", {{"path", "/a/b.txt"}}, Json("/a")},
        PathCase{"dirname", {{"path", "/a"}}, Json("/")},
        PathCase{"dirname", {{"path", "/"}}, error("path does not have a parent")},
        PathCase{"extname", {{"path", "/a/letters.db"}}, Json("db")},
        PathCase{"extname", {{"path", "a.tar.gz"}}, Json("gz")},
        PathCase{"extname", {{"path", "/a/.bashrc"}}, error("path does not have an extension")},
        PathCase{"extname", {{"path", "noext"}}, error("path does not have an extension")},
        PathCase{"basename", {{"path", "/a/b.json"}}, Json("b.json")},
        PathCase{"basename", {{"path", "/a/b.json"}, {"ext", ".json"}}, Json("b")},
        PathCase{"basename", {{"path", "/a/b.json"}, {"ext", "json"}}, Json("b.")},
        PathCase{"basename", {{"path", "/a/b.json"}, {"ext", ".txt"}}, Json("b.json")},
        PathCase{"basename", {{"path", "/"}}, error("path does not have a basename")},
        PathCase{"basename", {{"path", "a/.."}}, error("path does not have a basename")},
        PathCase{"is_absolute", {{"path", "/a"}}, Json(true)},
        PathCase{"is_absolute", {{"path", "a"}}, Json(false)},
        PathCase{"resolve_directory", {{"directory", 0}}, error("unknown path")},
        PathCase{"resolve_directory", {{"directory", 24}}, error("unknown path")},
        PathCase{"resolve_directory",
                 {{"directory", 11}, {"path", "/../etc/x"}},
                 Json("/usr/lib/Scrivan/_root_/_up_/etc/x")},
        PathCase{"resolve_directory",
                 {{"directory", "AppData"}},
                 error("invalid args `directory` for command `resolve_directory`: "
                       "invalid type: string \"AppData\", expected u64")},
        PathCase{"normalize", Json::object(),
                 error("invalid args `path` for command `normalize`: command "
                       "normalize missing required key path")}));

// The folders of the application identifier and the XDG variables, as the test's environment
// sets them.
TEST(BaseDirectories, FollowTheXdgFoldersAndTheIdentifier) {
  // Both variables are set before the application runs, so that the folders it resolves start from
  // these values.
  const std::string data_home = "/tmp/scrivan-path-test/data";
  const std::string config_home = "/tmp/scrivan-path-test/config";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  // Must equal the identifier in test_context(), because the application's own folders end in it.
  const std::string id = "example.scrivan.client";
  test::TestApp app;
  EXPECT_EQ(app.run([&](testing::FakeBackend& fake) {
    const auto resolve = [&](int number, std::string path) {
      return fake.invoke("main", "plugin:path|resolve_directory",
                         {{"directory", number}, {"path", path}});
    };
    EXPECT_EQ(resolve(13, "letters.db"), Result<Json>(config_home + "/" + id + "/letters.db"));
    // An empty path adds nothing, not even a trailing slash.
    EXPECT_EQ(resolve(14, ""), Result<Json>(data_home + "/" + id));
    EXPECT_EQ(resolve(17, ""), Result<Json>(data_home + "/" + id + "/logs"));
    // An absolute path replaces the base folder here, unlike number 11 in the table above, where
    // the slash is encoded.
    EXPECT_EQ(resolve(14, "/abs/x"), Result<Json>("/abs/x"));
    // Numbers 20 and 3 name folders shared by applications, so the identifier is not part of them.
    EXPECT_EQ(resolve(20, ""), Result<Json>(data_home + "/fonts"));
    EXPECT_EQ(resolve(3, ""), Result<Json>(config_home));
  }),
            0);
}

TEST(BaseDirectories, UserDirsComeFromTheirConfigurationText) {
  // One line for each form of value: below $HOME, absolute, relative, and $HOME alone.
  const std::string text =
      "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_VIDEOS_DIR=\"relative\"\nXDG_DOWNLOAD_DIR=\"$HOME\"\n";
  const std::filesystem::path home("/home/u");
  EXPECT_EQ(user_dir_from_text(text, "XDG_DESKTOP_DIR", home), home / "Desktop");
  EXPECT_EQ(user_dir_from_text(text, "XDG_MUSIC_DIR", home), std::filesystem::path("/srv/music"));
  EXPECT_EQ(user_dir_from_text(text, "XDG_DOWNLOAD_DIR", home), home);
  // A relative value is refused and gives the same empty answer as a key that is not in the text.
  EXPECT_EQ(user_dir_from_text(text, "XDG_VIDEOS_DIR", home), std::nullopt);
  EXPECT_EQ(user_dir_from_text(text, "XDG_PICTURES_DIR", home), std::nullopt);
  // The whole key must match: XDG_DESKTOP is only the beginning of XDG_DESKTOP_DIR.
  EXPECT_EQ(user_dir_from_text(text, "XDG_DESKTOP", home), std::nullopt);
}

}  // namespace
}  // namespace scrivan::framework

/*
 * Follows an audio file dropped on the application: the check of its extension, the copy into a
 * staging folder under a numbered name, the grant that lets the page read it, the event sent to
 * the page, and its removal on request or by age. The tests use real files in scoped folders and
 * compare most printed error text word for word. A counter shared by the whole process numbers the
 * copies, so expected names are relative to its value before the drop. The closing tests check
 * that grants last from one run to the next and how their saved text is read.
 */
#include "shell/dropped_audio.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "fake_application.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/facilities/persisted_scope.hpp"
#include "scoped_folder.hpp"
#include "shell/command_dispatcher.hpp"

namespace scrivan::shell {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using testing::FakeApplication;
using testing::FakeBackend;
using testing::ScopedFolder;
using testing::ScopedVariable;

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// when this returns.
void write_file(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// Sets the file's own modification time (a link's, not its target's).
void set_modified(const fs::path& file, std::chrono::system_clock::time_point when) {
  // Splits the time into whole seconds and the nanoseconds left over, as timespec wants: 1.5 s
  // becomes 1 and 500000000. The cast rounds toward zero, so a time before 1970 with a fraction
  // would give a negative remainder, which utimensat rejects.
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec time{
      seconds.count(),
      static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
  // The first element is the access time, the second the modification time.
  const std::array<timespec, 2> times{time, time};
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), AT_SYMLINK_NOFOLLOW), 0);
}

// Uses lstat, so that for a link it reads the same time that set_modified wrote, not the target's.
std::chrono::system_clock::time_point modified_of(const fs::path& file) {
  struct stat status {};
  ::lstat(file.c_str(), &status);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// One path with its expected result. No value means that the name has no extension; an empty
// string means that it ends in a dot.
struct ExtensionCase {
  const char* path;
  std::optional<std::string> extension;
  bool accepted;
};

class DroppedExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(DroppedExtension, IsTheLastComponentsPartAfterItsLastDot) {
  const auto extension = dropped_extension(GetParam().path);
  EXPECT_EQ(extension, GetParam().extension);
  // A path without an extension counts as not accepted, and the check is not called for it.
  EXPECT_EQ(extension && is_accepted_audio_extension(*extension), GetParam().accepted);
}

// A dot that opens the name does not start an extension, so ".wav" has none, while in "..wav" the
// second dot does. Dots in parent folders do not count. Case is kept in the result but ignored by
// the acceptance check, and bytes outside ASCII pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, DroppedExtension,
                         ::testing::Values(ExtensionCase{"/a/Letter.MP3", "MP3", true},
                                           ExtensionCase{"/a/a.tar.webm", "webm", true},
                                           ExtensionCase{"/a/x.WaV", "WaV", true},
                                           ExtensionCase{"/a/x.ogg", "ogg", true},
                                           ExtensionCase{"/a/x.mp4", "mp4", true},
                                           ExtensionCase{"/a/x.M4A", "M4A", true},
                                           ExtensionCase{"/a/.wav", std::nullopt, false},
                                           ExtensionCase{"/a/..wav", "wav", true},
                                           ExtensionCase{"/a/notes.txt", "txt", false},
                                           ExtensionCase{"/a/noextension", std::nullopt, false},
                                           ExtensionCase{"/a/ends.", "", false},
                                           ExtensionCase{"/a.wav/inside", std::nullopt, false},
                                           ExtensionCase{"/a/x.wavx", "wavx", false},
                                           ExtensionCase{"/a/x.w\xC3\xA4v", "w\xC3\xA4v", false}));

TEST(StagedFileName, JoinsTimeSequenceAndExtensionAsWritten) {
  EXPECT_EQ(staged_file_name(1734790000123456789, 0, "MP3"), "drop-1734790000123456789-0.MP3");
  // The sequence number here is the largest unsigned 64-bit value, which must be printed without a
  // sign.
  EXPECT_EQ(staged_file_name(0, 18446744073709551615u, "wav"), "drop-0-18446744073709551615.wav");
  // Three times 18446744073709551616 plus 5 is 55340232221128654853. If the time were cut to 64
  // bits, the name would show just 5.
  const EpochNanoseconds beyond_64_bits = (EpochNanoseconds{1} << 64) * 3 + 5;
  EXPECT_EQ(staged_file_name(beyond_64_bits, 7, "ogg"), "drop-55340232221128654853-7.ogg");
}

// A folder of dropped files and a staging folder beside it.
class Staging : public ::testing::Test {
 protected:
  ScopedFolder folder;
  fs::path dropped = folder.path() / "dropped";
  fs::path staging = folder.path() / "staging";
  // Paths handed to the grant function, in the order of the calls.
  std::vector<fs::path> granted;

  void SetUp() override {
    fs::create_directories(dropped);
    fs::create_directories(staging);
  }
  // Returns a grant function that succeeds and records its path. It holds a pointer to the
  // fixture, so it must not outlive the test.
  GrantPageFile grant_all() {
    return [this](const fs::path& file) -> framework::Result<void> {
      granted.push_back(file);
      return {};
    };
  }
};

TEST_F(Staging, CopiesOnlyRegularAudioFilesKeepingTheirNamesAndTimes) {
  write_file(dropped / "Letter.MP3", "mp3 bytes");
  write_file(dropped / "a.tar.webm", "webm bytes");
  write_file(dropped / "notes.txt", "text");
  write_file(dropped / ".wav", "hidden");
  write_file(dropped / "target.ogg", "ogg");
  fs::create_directories(dropped / "folder.wav");
  // The link points to a regular audio file and has an accepted extension, yet it is skipped: the
  // dropped path itself must be a regular file.
  fs::create_symlink(dropped / "target.ogg", dropped / "link.wav");
  // A time well in the past cannot be confused with the moment of copying, so the comparison below
  // proves that the time was carried over.
  const auto forty_days_ago = std::chrono::system_clock::now() - std::chrono::hours(24 * 40);
  set_modified(dropped / "Letter.MP3", forty_days_ago);
  ::chmod((dropped / "Letter.MP3").c_str(), 0640);

  // Earlier tests in the same process may have moved the counter, so its value is read rather than
  // assumed to be 0.
  const auto first = DROP_STAGING_SEQ.load();
  ::testing::internal::CaptureStderr();
  const auto staged = stage_and_collect_grantable(
      {dropped / "Letter.MP3", dropped / "notes.txt", dropped / ".wav", dropped / "folder.wav",
       dropped / "link.wav", dropped / "missing.wav", dropped / "a.tar.webm"},
      staging, grant_all());
  // Unsuitable and missing paths are passed over without a message.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(staged.size(), 2u);
  const std::regex mp3("drop-[0-9]+-" + std::to_string(first) + "\\.MP3");
  // The webm file is last of seven paths but gets the second number, because skipped paths take
  // none.
  const std::regex webm("drop-[0-9]+-" + std::to_string(first + 1) + "\\.webm");
  EXPECT_EQ(fs::path(staged[0]).parent_path(), staging);
  EXPECT_TRUE(std::regex_match(fs::path(staged[0]).filename().string(), mp3)) << staged[0];
  EXPECT_TRUE(std::regex_match(fs::path(staged[1]).filename().string(), webm)) << staged[1];
  EXPECT_EQ(read_file(staged[0]), "mp3 bytes");
  EXPECT_EQ(read_file(staged[1]), "webm bytes");
  EXPECT_EQ(modified_of(staged[0]), modified_of(dropped / "Letter.MP3"));
  EXPECT_EQ(fs::status(staged[0]).permissions(), fs::perms(0640));
  // The grant is asked for the staged copies, not for the files the user dropped.
  EXPECT_EQ(granted, (std::vector<fs::path>{staged[0], staged[1]}));
  EXPECT_EQ(DROP_STAGING_SEQ.load(), first + 2);
}

// Both files pass the checks, so each takes a number before its copy fails. With a counter at 10,
// the failures use 10 and 11 and the next good copy is named with 12.
TEST_F(Staging, AFailedCopyUsesUpItsNumberAndLeavesNothing) {
  write_file(dropped / "one.wav", "1");
  write_file(dropped / "two.wav", "2");
  const auto first = DROP_STAGING_SEQ.load();
  ::testing::internal::CaptureStderr();
  const auto failed = stage_and_collect_grantable({dropped / "one.wav", dropped / "two.wav"},
                                                  folder.path() / "no-such-folder", grant_all());
  // One message for each file shows that the first failure does not stop the second attempt.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Dropped file could not be staged: No such file or directory\n"
            "Dropped file could not be staged: No such file or directory\n");
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(granted.empty());

  const auto staged = stage_and_collect_grantable({dropped / "two.wav"}, staging, grant_all());
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(std::regex_match(fs::path(staged[0]).filename().string(),
                               std::regex("drop-[0-9]+-" + std::to_string(first + 2) + "\\.wav")));
}

TEST_F(Staging, AFailedGrantKeepsTheCopyButDoesNotReportIt) {
  write_file(dropped / "one.wav", "1");
  write_file(dropped / "two.wav", "2");
  int calls = 0;
  ::testing::internal::CaptureStderr();
  // The copy comes before the grant. When the first grant fails, its file is already in the
  // staging folder but is left out of the result, since the page could not read it.
  const auto staged =
      stage_and_collect_grantable({dropped / "one.wav", dropped / "two.wav"}, staging,
                                  [&](const fs::path&) -> framework::Result<void> {
                                    if (++calls == 1)
                                      return std::unexpected(std::string("scope full"));
                                    return {};
                                  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Staged dropped file could not be made readable: scope full\n");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(read_file(staged[0]), "2");
  // Two entries on disk against one reported path: the ungranted copy is not deleted.
  EXPECT_EQ(std::distance(fs::directory_iterator(staging), fs::directory_iterator()), 2);
}

// Drops on an application whose data folder lies in a private folder.
class DropOnApplication : public ::testing::Test {
 protected:
  // Declared before the variable, which takes its path, and before the application. Members are
  // destroyed in reverse order, so the folder outlasts both.
  ScopedFolder data_home;
  // Optional so that a test can end this setting early and put its own in place.
  std::optional<ScopedVariable> variable{std::in_place, "XDG_DATA_HOME", data_home.path().string()};
  FakeApplication application;

  void SetUp() override {
    // The facility must be registered before the run, because drop reads the page's file scope
    // from its shared state.
    application.builder().add_facility(std::make_unique<framework::FileAccessFacility>());
  }

  // Drops the paths and returns the payloads of "dictation-files-dropped" and the scope.
  std::pair<std::vector<Json>, std::vector<fs::path>> drop(const std::vector<fs::path>& paths) {
    std::vector<Json> payloads;
    std::vector<fs::path> scope;
    // EXPECT is needed here because ASSERT returns without a value and would not compile in a
    // function that returns one.
    EXPECT_TRUE(application
                    .run([&](FakeBackend& fake) {
                      stage_dropped_audio(fake.application(), paths);
                      for (const auto& [name, payload] : fake.emitted_events()) {
                        // Keeps the drop event alone, whatever else the application emits during
                        // the run.
                        if (name == files_dropped_event)
                          payloads.push_back(payload);
                      }
                      scope =
                          framework::shared_state<framework::FileAccessFacility>(fake.application())
                              .scope()
                              .files();
                    })
                    .has_value());
    return {payloads, scope};
  }
};

TEST_F(DropOnApplication, StagedCopiesReachThePageAndItsFileScope) {
  const auto recording = data_home.path() / "Visit.m4a";
  write_file(recording, "m4a");
  // The text file is not created; its path must add nothing to the list beside the good recording.
  const auto [payloads, scope] = drop({recording, data_home.path() / "notes.txt"});
  ASSERT_EQ(payloads.size(), 1u);
  ASSERT_TRUE(payloads[0].is_array());
  ASSERT_EQ(payloads[0].size(), 1u);
  const fs::path staged(payloads[0][0].get<std::string>());
  const auto identifier =
      config::build_app_context(config::EmbeddedPageAssets{}).configuration.identifier;
  EXPECT_EQ(staged.parent_path(), data_home.path() / identifier / "dropped-audio");
  EXPECT_EQ(read_file(staged), "m4a");
  // The scope holds resolved paths, so the expected path is resolved too; the two could differ if
  // the temporary folder is reached through a link.
  EXPECT_EQ(scope, (std::vector<fs::path>{fs::canonical(staged)}));
}

TEST_F(DropOnApplication, NothingAcceptedStillSendsAnEmptyList) {
  const auto [payloads, scope] = drop({data_home.path()});
  // The page gets exactly one event even when nothing was staged, so it can tell that the drop has
  // been dealt with.
  EXPECT_EQ(payloads, (std::vector<Json>{Json::array()}));
  EXPECT_TRUE(scope.empty());
}

TEST_F(DropOnApplication, AnUnresolvableDataFolderIsReportedAndTheListIsEmpty) {
  write_file(data_home.path() / "a.wav", "a");
  // Both variables have to be absent, since HOME is the fallback when XDG_DATA_HOME is unset. The
  // folder is a separate member and stays in place.
  variable.reset();
  ScopedVariable no_data_home("XDG_DATA_HOME", std::nullopt);
  ScopedVariable no_home("HOME", std::nullopt);
  ::testing::internal::CaptureStderr();
  const auto [payloads, scope] = drop({data_home.path() / "a.wav"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not resolve app data dir for dropped file staging: could not resolve the data "
            "folder: HOME is not set\n");
  EXPECT_EQ(payloads, (std::vector<Json>{Json::array()}));
}

TEST_F(DropOnApplication, AnUncreatableStagingFolderIsReported) {
  const auto identifier =
      config::build_app_context(config::EmbeddedPageAssets{}).configuration.identifier;
  // With a file under this name, the staging folder below it cannot be created, and the system
  // answers ENOTDIR.
  write_file(data_home.path() / identifier, "a file where the folder belongs");
  write_file(data_home.path() / "a.wav", "a");
  ::testing::internal::CaptureStderr();
  const auto [payloads, scope] = drop({data_home.path() / "a.wav"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not create dropped-audio staging dir: Not a directory\n");
  EXPECT_EQ(payloads, (std::vector<Json>{Json::array()}));
}

// A staging folder with one staged file, a sub-folder holding a file, and files elsewhere.
class RemoveStagedDrop : public ::testing::Test {
 protected:
  ScopedFolder folder;
  fs::path staging = folder.path() / "dropped-audio";
  fs::path staged = staging / "drop-1-0.wav";
  fs::path outside = folder.path() / "elsewhere.wav";

  void SetUp() override {
    fs::create_directories(staging / "sub");
    write_file(staged, "staged");
    write_file(staging / "sub" / "nested.wav", "nested");
    write_file(outside, "outside");
  }
  // Runs one removal and puts what it printed into the second argument, replacing earlier text.
  // The capture is closed before returning, because GoogleTest allows one capture of standard
  // error at a time.
  framework::Result<void> remove(const fs::path& path, std::string& printed) {
    ::testing::internal::CaptureStderr();
    auto result = remove_staged_drop_from(staging, path.string());
    printed = ::testing::internal::GetCapturedStderr();
    return result;
  }
};

// The word appears twice because the printed line puts its own prefix before the returned error,
// which also begins with it.
const std::string refusal_line =
    "Staged-drop cleanup refused: refused: not a staged dropped-audio path\n";

TEST_F(RemoveStagedDrop, DeletesAStagedFileOnceThenRefuses) {
  std::string printed;
  EXPECT_TRUE(remove(staged, printed).has_value());
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(fs::exists(staged));
  // The file is gone, so its path no longer resolves. That gives the same refusal as a foreign
  // path, not a missing-file error.
  const auto again = remove(staged, printed);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "refused: not a staged dropped-audio path");
  EXPECT_EQ(printed, refusal_line);
}

TEST_F(RemoveStagedDrop, RefusesWhatDoesNotLieDirectlyInTheFolder) {
  // By name this entry lies in the staging folder, but it resolves to a file outside it.
  fs::create_symlink(outside, staging / "escape.wav");
  // What counts is the parent of the resolved path, which must be the staging folder itself. The
  // folder fails because its parent is one level up, the nested file because its parent is "sub",
  // and the path with ".." because it resolves to the outside file. Missing and empty paths do not
  // resolve to a staged file at all.
  const std::vector<fs::path> refused{
      staging,
      staging / "sub" / "nested.wav",
      outside,
      staging / "escape.wav",
      staging / ".." / "elsewhere.wav",
      staging / "missing.wav",
      fs::path("/"),
      fs::path(),
  };
  for (const auto& path : refused) {
    std::string printed;
    const auto result = remove(path, printed);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error(), "refused: not a staged dropped-audio path") << path;
    EXPECT_EQ(printed, refusal_line) << path;
  }
  EXPECT_TRUE(fs::exists(staged));
  EXPECT_TRUE(fs::exists(staging / "sub" / "nested.wav"));
  EXPECT_TRUE(fs::exists(outside));
  // A refusal leaves the link itself in place as well as its target.
  EXPECT_TRUE(fs::is_symlink(staging / "escape.wav"));
}

// The check and the deletion both apply to the resolved file. The link stays behind pointing at
// nothing, which is_symlink still reports as a link.
TEST_F(RemoveStagedDrop, FollowsALinkFromElsewhereToTheStagedFile) {
  const auto link = folder.path() / "link.wav";
  fs::create_symlink(staged, link);
  std::string printed;
  EXPECT_TRUE(remove(link, printed).has_value());
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(RemoveStagedDrop, ResolvesDotDotInsideTheFolder) {
  std::string printed;
  EXPECT_TRUE(remove(staging / "sub" / ".." / "drop-1-0.wav", printed).has_value());
  EXPECT_FALSE(fs::exists(staged));
}

// The sub-folder's parent is the staging folder, so it passes the check. Unlinking a directory
// then fails with EISDIR on Linux, and the message says "failed" instead of "refused".
TEST_F(RemoveStagedDrop, ASubFolderIsAcceptedButCannotBeRemovedAsAFile) {
  std::string printed;
  const auto result = remove(staging / "sub", printed);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Is a directory");
  EXPECT_EQ(printed, "Staged-drop cleanup failed: Is a directory\n");
  EXPECT_TRUE(fs::exists(staging / "sub" / "nested.wav"));
}

TEST(RemoveStagedDropCommand, ReadsThePathAndAnswersNullOrTheError) {
  ScopedFolder data_home;
  ScopedVariable variable("XDG_DATA_HOME", data_home.path().string());
  const auto identifier =
      config::build_app_context(config::EmbeddedPageAssets{}).configuration.identifier;
  const auto staging = data_home.path() / identifier / "dropped-audio";
  fs::create_directories(staging);
  write_file(staging / "drop-5-1.ogg", "x");
  FakeApplication application;
  std::vector<framework::Result<Json>> answers;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    // The calls build on each other: the first deletes the file, the second finds
                    // the same path gone, and the third gives a number where a string is required.
                    for (const Json& arguments :
                         {Json{{"path", (staging / "drop-5-1.ogg").string()}},
                          Json{{"path", (staging / "drop-5-1.ogg").string()}}, Json{{"path", 3}}}) {
                      // Shared between this loop and the call's answer function, so the record
                      // stays valid however long the call is kept.
                      auto record = std::make_shared<testing::RecordedCall>();
                      auto call = testing::make_call(fake.application(), "remove_staged_drop",
                                                     arguments, record);
                      ::testing::internal::CaptureStderr();
                      EXPECT_TRUE(dispatch_page_command(call));
                      ::testing::internal::GetCapturedStderr();
                      // Checked right after the dispatch, so the command has to answer before
                      // dispatch_page_command returns.
                      ASSERT_TRUE(record->answer.has_value());
                      answers.push_back(*record->answer);
                    }
                  })
                  .has_value());
  // A failed ASSERT inside the scenario leaves only the lambda, so the count is checked before the
  // answers are indexed.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], Json(nullptr));
  EXPECT_EQ(answers[1], framework::Result<Json>(std::unexpected(
                            std::string("refused: not a staged dropped-audio path"))));
  ASSERT_FALSE(answers[2].has_value());
  EXPECT_TRUE(
      answers[2].error().starts_with("invalid args `path` for command `remove_staged_drop`: "))
      << answers[2].error();
}

// Gives each test a staging folder and a fixed present, which is passed to the sweep so that ages
// are exact and do not depend on the clock.
class Sweep : public ::testing::Test {
 protected:
  ScopedFolder folder;
  fs::path staging = folder.path() / "dropped-audio";
  const std::chrono::system_clock::time_point now =
      std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
  // 30 days of 86400 seconds each.
  static constexpr auto thirty_days = std::chrono::seconds(2592000);

  void SetUp() override { fs::create_directories(staging); }
  // Sets the time after writing, because writing would refresh it. A negative age places the entry
  // in the future.
  fs::path entry(const std::string& name, std::chrono::system_clock::duration age) {
    write_file(staging / name, name);
    set_modified(staging / name, now - age);
    return staging / name;
  }
  // Returns the printed text; an empty result means that there was no error, as plain removals are
  // not reported.
  std::string sweep() {
    ::testing::internal::CaptureStderr();
    sweep_staging_folder(staging, now);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(Sweep, RemovesEntriesStrictlyOlderThanThirtyDays) {
  const auto exactly = entry("exactly", thirty_days);
  const auto second_more = entry("second-more", thirty_days + std::chrono::seconds(1));
  // One nanosecond over the limit is enough for removal, so ages must not be rounded to seconds
  // before they are compared.
  const auto nanosecond_more = entry("nanosecond-more", thirty_days + std::chrono::nanoseconds(1));
  const auto young = entry("young", std::chrono::hours(1));
  const auto future = entry("future", -std::chrono::hours(24));
  const auto old_link = staging / "old-link";
  fs::create_symlink(young, old_link);
  // The link is old and its target young. The link's own time decides, so the link goes and the
  // target stays.
  set_modified(old_link, now - thirty_days * 2);

  EXPECT_EQ(sweep(), "");
  EXPECT_TRUE(fs::exists(exactly));
  EXPECT_FALSE(fs::exists(second_more));
  EXPECT_FALSE(fs::exists(nanosecond_more));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(future));
  EXPECT_FALSE(fs::is_symlink(old_link));
}

TEST_F(Sweep, AnOldSubFolderIsAnErrorCountedInTheSummary) {
  const auto old_file = entry("old", thirty_days * 2);
  fs::create_directories(staging / "old-folder");
  // The time is set last, since adding anything to the folder afterwards would make it young
  // again.
  set_modified(staging / "old-folder", now - thirty_days * 2);
  // The failed entry does not end the sweep: the old file is still removed and counted. The
  // summary line appears only when there was an error.
  EXPECT_EQ(sweep(),
            "Dropped-audio sweep could not remove a stale entry: Is a directory\n"
            "Dropped-audio sweep finished with 1 error(s), 1 file(s) removed\n");
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_TRUE(fs::is_directory(staging / "old-folder"));
}

TEST_F(Sweep, AMissingFolderIsNoError) {
  fs::remove_all(staging);
  EXPECT_EQ(sweep(), "");
}

TEST_F(Sweep, AnUnreadableFolderIsOneError) {
  fs::remove_all(staging);
  // A file in place of the folder cannot be listed, which is reported, unlike a folder that does
  // not exist.
  write_file(staging, "not a folder");
  EXPECT_EQ(sweep(),
            "Dropped-audio sweep could not read the staging dir: Not a directory\n"
            "Dropped-audio sweep finished with 1 error(s), 0 file(s) removed\n");
}

TEST_F(Sweep, AListingErrorCountsOneErrorAndTheSweepGoesOn) {
  const auto first = entry("first", thirty_days * 2);
  const auto after_errors = entry("after-errors", thirty_days * 2);
  const auto young = entry("young", std::chrono::hours(1));
  // Stands in for a directory listing with two failures between good entries, which real files
  // could not produce on demand.
  std::vector<ListedEntry> steps{first, std::unexpected(std::string("Input/output error")),
                                 std::unexpected(std::string("Input/output error")), after_errors,
                                 young};
  std::size_t taken = 0;
  ::testing::internal::CaptureStderr();
  sweep_listing(
      [&]() -> std::optional<ListedEntry> {
        // No value ends the listing, whereas an error is one step of it and the sweep asks for the
        // next.
        if (taken == steps.size())
          return std::nullopt;
        return steps[taken++];
      },
      now);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Dropped-audio sweep skipped an unreadable entry: Input/output error\n"
            "Dropped-audio sweep skipped an unreadable entry: Input/output error\n"
            "Dropped-audio sweep finished with 2 error(s), 2 file(s) removed\n");
  // Shows that the sweep read the listing to its end and did not stop at an error.
  EXPECT_EQ(taken, steps.size());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(after_errors));
  EXPECT_TRUE(fs::exists(young));
}

TEST_F(Sweep, ListsEveryEntryOfTheFolderOnce) {
  for (int index = 0; index < 300; ++index)
    entry("old-" + std::to_string(index), thirty_days * 2);
  const auto young = entry("young", std::chrono::hours(1));
  EXPECT_EQ(sweep(), "");
  // Only the young entry may be left. If deleting entries disturbed the listing, some of the 300
  // old ones would be skipped and the count would be higher.
  EXPECT_EQ(std::distance(fs::directory_iterator(staging), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(young));
}

TEST(SweepStep, FailsOnlyWithoutADataFolder) {
  FakeApplication application;
  framework::Result<void> with_folder;
  framework::Result<void> without_folder;
  ScopedFolder data_home;
  ASSERT_TRUE(application
                  .run([&](FakeBackend& fake) {
                    {
                      // Lives in its own block, so this setting has ended before the variables are
                      // unset for the second sweep.
                      ScopedVariable variable("XDG_DATA_HOME", data_home.path().string());
                      with_folder = sweep_stale_dropped_audio(fake.application());
                    }
                    ScopedVariable no_data_home("XDG_DATA_HOME", std::nullopt);
                    ScopedVariable no_home("HOME", std::nullopt);
                    without_folder = sweep_stale_dropped_audio(fake.application());
                  })
                  .has_value());
  EXPECT_TRUE(with_folder.has_value());
  // The unresolved folder comes back to the caller as an error, while a drop in the same state
  // prints it and sends an empty list.
  EXPECT_EQ(without_folder, framework::Result<void>(std::unexpected(std::string(
                                "could not resolve the data folder: HOME is not set"))));
}

}  // namespace
}  // namespace scrivan::shell

namespace scrivan::shell {
namespace {

// The page's file scope as two runs of the application see it.
class KeptFileScope : public ::testing::Test {
 protected:
  // Shared by all runs within one test, so files saved by the first run are found by the next.
  ScopedFolder data_home;
  ScopedVariable variable{"XDG_DATA_HOME", data_home.path().string()};

  // Runs an application with both scope facilities; `during` gets its file-access facility.
  void run(const std::function<void(framework::FileAccessFacility&)>& during) {
    // A new application for each call: what one run knows of an earlier one must come from the
    // data folder.
    FakeApplication application;
    application.builder()
        .add_facility(std::make_unique<framework::FileAccessFacility>())
        .add_facility(std::make_unique<framework::PersistedScopeFacility>());
    ASSERT_TRUE(
        application
            .run([&](FakeBackend& fake) {
              during(framework::shared_state<framework::FileAccessFacility>(fake.application()));
            })
            .has_value());
  }
  fs::path data_folder() const {
    return data_home.path() /
           config::build_app_context(config::EmbeddedPageAssets{}).configuration.identifier;
  }
};

TEST_F(KeptFileScope, AGrantOfOneRunIsThereInTheNext) {
  const auto file = data_home.path() / "staged.wav";
  write_file(file, "x");
  const auto other = data_home.path() / "other.wav";
  write_file(other, "y");
  run([&](framework::FileAccessFacility& facility) {
    EXPECT_TRUE(facility.allow_page_file(file).has_value());
  });
  fs::remove(file);  // a grant outlives its file
  run([&](framework::FileAccessFacility& facility) {
    // The file is gone, so canonical would throw on its full path; the folder is resolved instead
    // and the name added.
    EXPECT_EQ(facility.scope().files(),
              (std::vector<fs::path>{fs::canonical(data_home.path()) / "staged.wav"}));
    // This file exists in the same folder, which shows that a grant covers one file and not its
    // neighbours.
    EXPECT_FALSE(facility.scope().allows(other));
  });
}

TEST_F(KeptFileScope, AGrantThatCannotBeKeptIsRefusedAndUndone) {
  const auto file = data_home.path() / "staged.wav";
  write_file(file, "x");
  // A folder where the saved scope belongs cannot be replaced by a file.
  fs::create_directories(data_folder() / framework::persisted_scope_file_name / "occupied");
  run([&](framework::FileAccessFacility& facility) {
    const auto granted = facility.allow_page_file(file);
    ASSERT_FALSE(granted.has_value());
    EXPECT_TRUE(granted.error().starts_with("the page's file scope could not be kept: "))
        << granted.error();
    // The grant was taken back in memory when saving failed, so the page cannot read a file for
    // which it was told the grant was refused.
    EXPECT_TRUE(facility.scope().files().empty());
    EXPECT_FALSE(facility.scope().allows(file));
  });
}

TEST(PersistedScopeText, RoundTripsAnyPathAndDropsAnUnfinishedEntry) {
  // A newline or bytes that are not UTF-8 may occur in a Linux path, but a null byte cannot, which
  // is why it can end each entry.
  const std::vector<fs::path> files{"/a b/c.wav", "/new\nline.wav", "/\xFF\xFE.wav"};
  const auto text = framework::persisted_scope_text(files);
  EXPECT_EQ(framework::parse_persisted_scope(text), files);
  // The last entry has no closing null, as after a write that was cut short, and is dropped while
  // the complete ones are kept.
  EXPECT_EQ(framework::parse_persisted_scope(text + "/unfinished"), files);
  // The length 9 covers the eight letters and the null; without it the string would stop before
  // the null and run into the next path. The entry is dropped because it is not an absolute path.
  EXPECT_EQ(framework::parse_persisted_scope(std::string("relative\0", 9) + text), files);
}

}  // namespace
}  // namespace scrivan::shell

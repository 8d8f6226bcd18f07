/*
 * Exercises the installation of update packages in a real folder tree under a temporary path. The
 * fixture lays out one old version with a "current" link to it, and the tests install small
 * archives beside it. They then look at three things: where the link points, what the program
 * reached through it contains, and which names remain in the versions folder. Together these show
 * whether an install switched completely or left the old state alone. The last test needs a second
 * process, because file permissions do not hold root back.
 */
#include "facilities/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "update_fixtures.hpp"

namespace scrivan::framework::detail {
namespace {

namespace fs = std::filesystem;
using testing::PackageEntry;

config::SemanticVersion version(std::string_view text) {
  // The text must be a valid version, since the result is used without a check.
  return *config::parse_semantic_version(text);
}

// An installed copy as the install target lays it out, running from lib/scrivan/1.0.0-rc.6.
class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    versions_ = folder_.path() / "prefix/lib/scrivan";
    for (const auto& entry : testing::application_entries("old"))
      if (entry.kind == PackageEntry::Kind::File)
        testing::write_file(versions_ / "1.0.0-rc.6" / entry.name, entry.content,
                            fs::perms(entry.mode));
    // The target is relative to the link's own folder, and the tests compare that stored text, not
    // a resolved path.
    fs::create_directory_symlink("1.0.0-rc.6", versions_ / "current");
    auto found = find_install_layout(versions_ / "1.0.0-rc.6/bin/scrivan");
    // A fatal failure in SetUp keeps the test body from running with an empty layout.
    ASSERT_TRUE(found.has_value()) << found.error();
    layout_ = *found;
  }

  // Calls with the same name overwrite the earlier archive, so a test that needs two at once must
  // name them. The archive lies outside the versions folder and does not show up in
  // versions_entries.
  fs::path package(const std::vector<PackageEntry>& entries, std::string_view name = "p.tar.gz") {
    const auto file = folder_.path() / name;
    testing::write_package(file, entries);
    return file;
  }

  // Names starting with a dot are included, so temporary folders and links left by an install are
  // noticed. The set makes the comparison independent of directory order.
  std::set<std::string> versions_entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(versions_))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Reads through the link and so gives what the next start would run. If the link led nowhere,
  // the result would be an empty string.
  std::string current_program() const {
    return testing::read_file(versions_ / "current/bin/scrivan");
  }

  // Members are destroyed in reverse order, so the folder is removed after the paths and the
  // layout that refer to it.
  testing::TemporaryFolder folder_;
  fs::path versions_;
  InstallLayout layout_;
};

TEST_F(UpdateInstallTest, LayoutIsFoundFromTheInstalledProgramOnly) {
  EXPECT_EQ(layout_.versions_folder, versions_);
  EXPECT_EQ(layout_.running_folder, versions_ / "1.0.0-rc.6");
  EXPECT_EQ(current_folder(layout_), versions_ / "1.0.0-rc.6");
  // One path lies outside the versions folder, one has the right file name under share instead of
  // bin, and one has the right folder but another program name.
  for (const auto& program :
       {folder_.path() / "build/src/scrivan", versions_ / "1.0.0-rc.6/share/scrivan",
        versions_ / "1.0.0-rc.6/bin/other"}) {
    auto refused = find_install_layout(program);
    ASSERT_FALSE(refused.has_value()) << program;
    EXPECT_EQ(refused.error(), "this copy of Scrivan cannot update itself: " + program.string() +
                                   " was not installed in a versions folder with a current link");
  }
}

TEST_F(UpdateInstallTest, InstallUnpacksBesideAndSwitchesTheCurrentLink) {
  auto installed =
      install_package(layout_, package(testing::application_entries("new")), version("1.0.1"));
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, versions_ / "1.0.1");
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), "1.0.1");
  EXPECT_EQ(current_program(), "#!/bin/sh\n# new\n");
  EXPECT_EQ(testing::read_file(versions_ / "1.0.1/share/scrivan/offline.html"), "<p>new</p>\n");
  EXPECT_EQ(access((versions_ / "1.0.1/bin/scrivan").c_str(), X_OK), 0);
  // The running version keeps its folder; nothing else is left behind.
  EXPECT_EQ(testing::read_file(versions_ / "1.0.0-rc.6/bin/scrivan"), "#!/bin/sh\n# old\n");
  EXPECT_EQ(versions_entries(), (std::set<std::string>{"1.0.0-rc.6", "1.0.1", "current"}));
}

TEST_F(UpdateInstallTest, LaterInstallsRemoveVersionsThatNeitherRunNorStart) {
  ASSERT_TRUE(
      install_package(layout_, package(testing::application_entries("a")), version("1.0.1")));
  // layout_ still names 1.0.0-rc.6 as the running folder, although the link now points to 1.0.1.
  // Installing 1.0.2 moves the link on, so 1.0.1 is neither running nor current and is removed.
  ASSERT_TRUE(
      install_package(layout_, package(testing::application_entries("b")), version("1.0.2")));
  EXPECT_EQ(versions_entries(), (std::set<std::string>{"1.0.0-rc.6", "1.0.2", "current"}));
  // The same version again gets a folder of its own, as the running one keeps its name.
  ASSERT_TRUE(
      install_package(layout_, package(testing::application_entries("c")), version("1.0.0-rc.6")));
  // The running folder cannot be replaced under its own name, so the new copy gets the suffix _2
  // and the link follows it.
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), "1.0.0-rc.6_2");
  EXPECT_EQ(current_program(), "#!/bin/sh\n# c\n");
  EXPECT_EQ(versions_entries(), (std::set<std::string>{"1.0.0-rc.6", "1.0.0-rc.6_2", "current"}));
}

TEST_F(UpdateInstallTest, RefusedPackagesLeaveTheInstallAsItWas) {
  // Adds the bad entries after a complete application, so the refusal cannot be due to a missing
  // program.
  const auto with = [](std::vector<PackageEntry> extra) {
    auto entries = testing::application_entries("new");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  // The error is compared as a prefix, so a case may leave out the path at its end.
  struct Case {
    const char* name;
    std::vector<PackageEntry> entries;
    const char* error;
  };
  // Paths and link targets count from where they stand. "share/../../escaped" goes into share,
  // back to the package's top and one step above it. The link share/up starts in share, so the
  // first step of "../../.." reaches the top and the other two leave it. A program that is a link
  // is refused even though its target is an executable inside the package.
  const Case cases[] = {
      {"no program",
       {{"share/scrivan/offline.html", PackageEntry::Kind::File, "x"}},
       "the update package holds no program (bin/scrivan)"},
      {"program not executable",
       {{"bin/scrivan", PackageEntry::Kind::File, "x", 0644}},
       "the update package holds no program (bin/scrivan)"},
      {"program is a link",
       {{"bin/real", PackageEntry::Kind::File, "x", 0755},
        {"bin/scrivan", PackageEntry::Kind::Link, "real"}},
       "the update package holds no program (bin/scrivan)"},
      {"parent step", with({{"../escaped", PackageEntry::Kind::File, "x"}}),
       "the update package holds a path outside its folder: ../escaped"},
      {"inner parent step", with({{"share/../../escaped", PackageEntry::Kind::File, "x"}}),
       "the update package holds a path outside its folder"},
      {"absolute path", with({{"/tmp/escaped", PackageEntry::Kind::File, "x"}}),
       "the update package holds a path outside its folder: /tmp/escaped"},
      {"absolute link", with({{"share/etc", PackageEntry::Kind::Link, "/etc"}}),
       "the update package holds a link out of its folder: share/etc"},
      {"link up and out", with({{"share/up", PackageEntry::Kind::Link, "../../.."}}),
       "the update package holds a link out of its folder: share/up"},
      {"hard link", with({{"bin/copy", PackageEntry::Kind::HardLink, "bin/scrivan"}}),
       "the update package holds an entry that is not a file, folder or link: bin/copy"},
  };
  // The cases share one installed copy, so each also relies on the one before it having changed
  // nothing.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto refused = install_package(layout_, package(item.entries), version("1.0.1"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with(item.error)) << refused.error();
    EXPECT_EQ(fs::read_symlink(versions_ / "current"), "1.0.0-rc.6");
    EXPECT_EQ(current_program(), "#!/bin/sh\n# old\n");
    EXPECT_EQ(versions_entries(), (std::set<std::string>{"1.0.0-rc.6", "current"}));
    EXPECT_FALSE(fs::exists(folder_.path() / "escaped"));
  }
}

TEST_F(UpdateInstallTest, DamagedOrTruncatedArchivesAreRefused) {
  const auto good = package(testing::application_entries("new"));
  const auto bytes = testing::read_file(good);
  // Half of the gzip stream still begins like a proper archive, so its damage shows only while
  // reading; the other two are no gzip data from the start.
  const std::pair<const char*, std::string> cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"not an archive", "plain text, not a package"},
      {"empty", ""},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const auto file = folder_.path() / "damaged.tar.gz";
    testing::write_file(file, content);
    auto refused = install_package(layout_, file, version("1.0.1"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("the update package")) << refused.error();
    EXPECT_EQ(current_program(), "#!/bin/sh\n# old\n");
    EXPECT_EQ(versions_entries(), (std::set<std::string>{"1.0.0-rc.6", "current"}));
  }
}

TEST_F(UpdateInstallTest, LeftoversOfAnInterruptedInstallAreClearedByTheNextOne) {
  // A kill during unpacking, one before the renamed link, and an unpacked folder never made
  // current: the old version still starts, and the next install clears all three.
  testing::write_file(versions_ / ".incoming-Ab12Cd/bin/scrivan", "half", fs::perms(0755));
  // The link leads nowhere when it is made, as the 1.0.1 folder is written only on the next line.
  // Clearing it must not depend on its target.
  fs::create_directory_symlink("1.0.1", versions_ / ".current-4242");
  // This folder has the very name the next install wants. As it is neither running nor current it
  // must give way, and the new copy becomes 1.0.1 and not 1.0.1_2.
  testing::write_file(versions_ / "1.0.1/bin/scrivan", "unswitched", fs::perms(0755));
  EXPECT_EQ(current_program(), "#!/bin/sh\n# old\n");

  ASSERT_TRUE(
      install_package(layout_, package(testing::application_entries("new")), version("1.0.1")));
  EXPECT_EQ(current_program(), "#!/bin/sh\n# new\n");
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), "1.0.1");
  EXPECT_EQ(versions_entries(), (std::set<std::string>{"1.0.0-rc.6", "1.0.1", "current"}));
}

// Runs the install in a child process as an ordinary user (nobody when the test runs as
// root), which cannot write the versions folder of a system-wide install.
TEST_F(UpdateInstallTest, SystemWideInstallTheUserCannotWriteIsRefused) {
  const auto file = package(testing::application_entries("new"));
  fs::permissions(folder_.path(), fs::perms(0755));
  fs::permissions(file, fs::perms(0644));
  // Write permission is taken from the owner too, so the refusal also happens when the test runs
  // as an ordinary user and the child keeps that user.
  for (const auto& folder : {folder_.path() / "prefix", folder_.path() / "prefix/lib", versions_})
    fs::permissions(folder, fs::perms(0555));
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    // Root ignores the permission bits, so the child has to give up its rights before it installs.
    // Exit code 3 tells a failure here from a failed write, which gives 4.
    if (geteuid() == 0 && setuid(65534) != 0)
      _exit(3);
    auto refused = install_package(layout_, file, version("1.0.1"));
    const std::string text = refused ? std::string("installed") : refused.error();
    // _exit ends the child without running destructors; a normal return would remove the temporary
    // folder that the parent still uses and carry on with the test run.
    _exit(write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                             : 4);
  }
  // The read loop ends only when no write end is open, and the parent's own copy would keep it
  // waiting forever.
  close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  // A read may return just part of the message, so the pieces are joined until the end of the
  // pipe.
  for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(count));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The permissions are restored before the next ASSERT, which may leave the test at once; without
  // write permission an ordinary user could not remove the temporary folder.
  for (const auto& folder : {folder_.path() / "prefix", folder_.path() / "prefix/lib", versions_})
    fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Had the install succeeded, the child would have sent "installed", which fails this comparison.
  EXPECT_EQ(text, "Scrivan is installed for all users in " + versions_.string() +
                      ", which this user cannot change; update it through the system's package "
                      "manager");
  EXPECT_EQ(current_program(), "#!/bin/sh\n# old\n");
}

}  // namespace
}  // namespace scrivan::framework::detail

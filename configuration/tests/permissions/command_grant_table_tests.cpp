/*
 * Pins the contents of the program's command grant table: how many names and grants it holds, how
 * they are laid out, and which fields stay empty. All tests read the one authority from the
 * fixture and change nothing. The final test derives the same table a second way, by expanding a
 * list of permissions over the manifests, so a changed permission or manifest has to agree with
 * both the fixed counts and that expansion.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "authority_fixture.hpp"
#include "configuration/command_authority.hpp"
#include "configuration/command_grant_table.hpp"
#include "configuration/manifests.hpp"
#include "permission_expansion.hpp"

namespace scrivan::config {
namespace {

const CommandAuthority& authority() {
  return testing::program_authority();
}

const CommandGrantMap& allowed() {
  return authority().table().allowed_commands;
}

// A grant's origin is either LocalPages or RemotePages, so callers treat a false result as remote.
bool is_local(const CommandGrant& grant) {
  return std::holds_alternative<LocalPages>(grant.origin);
}

// The totals follow from the layout: 136 names with two grants and 8 names with four make 272 + 32
// = 304, half of them local. Granting one more permission shifts these numbers.
TEST(CommandGrantTable, HoldsTheNamesAndGrantsInTheirCounts) {
  std::size_t grants = 0, local = 0, remote = 0;
  for (const auto& [name, list] : allowed()) {
    grants += list.size();
    for (const CommandGrant& grant : list)
      (is_local(grant) ? local : remote) += 1;
  }
  EXPECT_EQ(allowed().size(), 144u);
  EXPECT_EQ(grants, 304u);
  EXPECT_EQ(local, 152u);
  EXPECT_EQ(remote, 152u);
}

// The counts add up to the 144 names of the table. Comparing whole maps also catches a facility
// that appears or vanishes, not just a changed count.
TEST(CommandGrantTable, NamesPerFacility) {
  std::map<std::string, std::size_t> per_facility;
  for (const auto& [name, list] : allowed()) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    const std::size_t bar = name.find('|');
    ASSERT_NE(bar, std::string::npos) << name;
    // The prefix plugin: is 7 characters long. In plugin:fs|exists the bar is at 9, so substr(7,
    // 2) gives fs.
    ++per_facility[name.substr(7, bar - 7)];
  }
  EXPECT_EQ(per_facility, (std::map<std::string, std::size_t>{{"app", 7},
                                                              {"dialog", 3},
                                                              {"event", 4},
                                                              {"fs", 14},
                                                              {"image", 5},
                                                              {"menu", 22},
                                                              {"notification", 16},
                                                              {"path", 8},
                                                              {"resources", 1},
                                                              {"shell", 1},
                                                              {"sql", 4},
                                                              {"store", 14},
                                                              {"tray", 11},
                                                              {"updater", 4},
                                                              {"webview", 4},
                                                              {"window", 26}}));
}

// Grants come in pairs, the local one first and the remote one second, so an even index means
// local. Other tests index into the lists by this order, and the last test halves the list size,
// so a change to the layout breaks them too.
TEST(CommandGrantTable, EightNamesHoldThePairTwice) {
  std::set<std::string> doubled;
  for (const auto& [name, list] : allowed()) {
    // Asserts the size first, because the set below records just the lists of four and would pass
    // over a list of any other length.
    ASSERT_TRUE(list.size() == 2 || list.size() == 4) << name;
    if (list.size() == 4)
      doubled.insert(name);
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(is_local(list[i]), i % 2 == 0) << name << " grant " << i;
    }
  }
  EXPECT_EQ(doubled, (std::set<std::string>{"plugin:dialog|open", "plugin:dialog|save",
                                            "plugin:fs|exists", "plugin:fs|mkdir",
                                            "plugin:fs|read_file", "plugin:notification|notify",
                                            "plugin:shell|open", "plugin:sql|select"}));
}

TEST(CommandGrantTable, EveryGrantIsForWindowMainAndSharesOneCompiledPattern) {
  // Collects addresses, so a pattern compiled separately from the same text would count as a
  // second entry.
  std::set<const void*> patterns;
  const std::string service_pattern = service_pattern_text();
  for (const auto& [name, list] : allowed()) {
    for (const CommandGrant& grant : list) {
      // Must hold before front() is called, which is undefined on an empty vector.
      ASSERT_EQ(grant.window_globs.size(), 1u) << name;
      EXPECT_EQ(grant.window_globs.front().text(), "main") << name;
      EXPECT_TRUE(grant.webview_globs.empty()) << name;
      EXPECT_FALSE(grant.scope_id.has_value()) << name;
      // Local grants carry no pattern and are skipped here.
      if (const auto* remote = std::get_if<RemotePages>(&grant.origin)) {
        EXPECT_EQ(remote->pattern.text(), service_pattern) << name;
        ASSERT_NE(remote->pattern.compiled(), nullptr) << name;
        patterns.insert(remote->pattern.compiled().get());
      }
    }
  }
  // One address for all 152 remote grants means the pattern was compiled once and shared.
  EXPECT_EQ(patterns.size(), 1u);
}

// The fs entry is present although both its lists are empty, so code that looks for the key gets a
// different answer from code that looks for rules.
TEST(CommandGrantTable, OtherFieldsAreEmptyBesidesTheFsGlobalScope) {
  const CommandGrantTable& table = authority().table();
  EXPECT_TRUE(table.denied_commands.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  ASSERT_EQ(table.global_scopes.size(), 1u);
  EXPECT_EQ(table.global_scopes.begin()->first, "fs");
  EXPECT_TRUE(table.global_scopes.begin()->second.allow.empty());
  EXPECT_TRUE(table.global_scopes.begin()->second.deny.empty());
  EXPECT_FALSE(table.app_commands_checked);
  EXPECT_EQ(authority().scope_store_count(), 0u);
  // Compares with a fresh build, so building the manifests has to give equal results each time.
  EXPECT_EQ(authority().manifests(), build_permission_manifests());
}

TEST(CommandGrantTable, ServicePatternIsTheServiceOriginWithAnyPath) {
  const std::string text = service_pattern_text();
  EXPECT_TRUE(text.starts_with("https://")) << text;
  EXPECT_TRUE(text.ends_with("/*")) << text;
}

// The table is what granting these permissions yields over the manifests, pair for pair.
TEST(CommandGrantTable, EqualsTheExpansionOfTheGrantedPermissions) {
  // The list names both default sets and single permissions. A command reached more than once
  // keeps its count, which is why the comparison below uses numbers and not just names.
  const testing::CommandCounts counts =
      testing::expand_all(authority().manifests(), {"core:default",
                                                    "dialog:default",
                                                    "fs:default",
                                                    "notification:default",
                                                    "shell:default",
                                                    "sql:default",
                                                    "store:default",
                                                    "updater:default",
                                                    "dialog:allow-open",
                                                    "dialog:allow-save",
                                                    "fs:allow-exists",
                                                    "fs:allow-mkdir",
                                                    "fs:allow-read-file",
                                                    "fs:allow-write-file",
                                                    "fs:allow-remove",
                                                    "fs:allow-rename",
                                                    "notification:allow-notify",
                                                    "shell:allow-open",
                                                    "sql:allow-execute",
                                                    "sql:allow-select"});
  std::map<std::string, std::size_t> expected;
  for (const auto& [name, count] : counts) {
    // Joins the pair into the table's key form: dialog and open become plugin:dialog|open.
    expected["plugin:" + name.first + "|" + name.second] = static_cast<std::size_t>(count);
  }
  // Each granted occurrence yields a local and a remote grant, so half the list size is the number
  // of occurrences: four grants for plugin:dialog|open mean 2. Integer division would hide an odd
  // size, which EightNamesHoldThePairTwice rules out.
  std::map<std::string, std::size_t> actual;
  for (const auto& [name, list] : allowed())
    actual[name] = list.size() / 2;
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace scrivan::config

/*
 * Pins the content of the "fs" entry that build_permission_manifests() yields: the names of its
 * rules and groups, the commands and path scopes the rules carry, and what its default group
 * expands to. The tests read one shared table through fs_manifest(); rule() looks up a single
 * entry in it, and paths_of() flattens a scope rule into plain path strings. Lists are compared as
 * whole vectors, so order counts as much as content. No test changes the shared table, so the
 * tests do not depend on the order in which they run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "configuration/manifests.hpp"
#include "permission_expansion.hpp"

namespace scrivan::config {
namespace {

using Texts = std::vector<std::string>;

// The 140 rule names in the order in which the rules are expected to iterate. A hyphen (0x2D)
// sorts before the lowercase letters, so "scope-app-index" and "scope-app-recursive" come before
// "scope-appcache", and "scope-temp-recursive" before "scope-template". A new name has to go in at
// its byte position, since one appended at the end fails the comparison. The same total stands in
// the "fs" row of manifest_tests.cpp and has to change with it.
constexpr std::string_view fs_rule_identifiers[] = {
    "allow-copy-file",
    "allow-create",
    "allow-exists",
    "allow-fstat",
    "allow-ftruncate",
    "allow-lstat",
    "allow-mkdir",
    "allow-open",
    "allow-read",
    "allow-read-dir",
    "allow-read-file",
    "allow-read-text-file",
    "allow-read-text-file-lines",
    "allow-read-text-file-lines-next",
    "allow-remove",
    "allow-rename",
    "allow-seek",
    "allow-size",
    "allow-start-accessing-security-scoped-resource",
    "allow-stat",
    "allow-stop-accessing-security-scoped-resource",
    "allow-truncate",
    "allow-unwatch",
    "allow-watch",
    "allow-write",
    "allow-write-file",
    "allow-write-text-file",
    "create-app-specific-dirs",
    "deny-copy-file",
    "deny-create",
    "deny-exists",
    "deny-fstat",
    "deny-ftruncate",
    "deny-lstat",
    "deny-mkdir",
    "deny-open",
    "deny-read",
    "deny-read-dir",
    "deny-read-file",
    "deny-read-text-file",
    "deny-read-text-file-lines",
    "deny-read-text-file-lines-next",
    "deny-remove",
    "deny-rename",
    "deny-seek",
    "deny-size",
    "deny-start-accessing-security-scoped-resource",
    "deny-stat",
    "deny-stop-accessing-security-scoped-resource",
    "deny-truncate",
    "deny-unwatch",
    "deny-watch",
    "deny-webview-data-linux",
    "deny-webview-data-windows",
    "deny-write",
    "deny-write-file",
    "deny-write-text-file",
    "read-all",
    "read-app-specific-dirs-recursive",
    "read-dirs",
    "read-files",
    "read-meta",
    "scope",
    "scope-app",
    "scope-app-index",
    "scope-app-recursive",
    "scope-appcache",
    "scope-appcache-index",
    "scope-appcache-recursive",
    "scope-appconfig",
    "scope-appconfig-index",
    "scope-appconfig-recursive",
    "scope-appdata",
    "scope-appdata-index",
    "scope-appdata-recursive",
    "scope-applocaldata",
    "scope-applocaldata-index",
    "scope-applocaldata-recursive",
    "scope-applog",
    "scope-applog-index",
    "scope-applog-recursive",
    "scope-audio",
    "scope-audio-index",
    "scope-audio-recursive",
    "scope-cache",
    "scope-cache-index",
    "scope-cache-recursive",
    "scope-config",
    "scope-config-index",
    "scope-config-recursive",
    "scope-data",
    "scope-data-index",
    "scope-data-recursive",
    "scope-desktop",
    "scope-desktop-index",
    "scope-desktop-recursive",
    "scope-document",
    "scope-document-index",
    "scope-document-recursive",
    "scope-download",
    "scope-download-index",
    "scope-download-recursive",
    "scope-exe",
    "scope-exe-index",
    "scope-exe-recursive",
    "scope-font",
    "scope-font-index",
    "scope-font-recursive",
    "scope-home",
    "scope-home-index",
    "scope-home-recursive",
    "scope-localdata",
    "scope-localdata-index",
    "scope-localdata-recursive",
    "scope-log",
    "scope-log-index",
    "scope-log-recursive",
    "scope-picture",
    "scope-picture-index",
    "scope-picture-recursive",
    "scope-public",
    "scope-public-index",
    "scope-public-recursive",
    "scope-resource",
    "scope-resource-index",
    "scope-resource-recursive",
    "scope-runtime",
    "scope-runtime-index",
    "scope-runtime-recursive",
    "scope-temp",
    "scope-temp-index",
    "scope-temp-recursive",
    "scope-template",
    "scope-template-index",
    "scope-template-recursive",
    "scope-video",
    "scope-video-index",
    "scope-video-recursive",
    "write-all",
    "write-files"};
// These 151 names are six for each of 25 keys, "app" and the 24 in fs_folder_keys, plus
// "deny-default". The hyphen rule for sorting applies here too: "allow-app-write-recursive"
// precedes "allow-appcache-meta".
constexpr std::string_view fs_group_identifiers[] = {"allow-app-meta",
                                                     "allow-app-meta-recursive",
                                                     "allow-app-read",
                                                     "allow-app-read-recursive",
                                                     "allow-app-write",
                                                     "allow-app-write-recursive",
                                                     "allow-appcache-meta",
                                                     "allow-appcache-meta-recursive",
                                                     "allow-appcache-read",
                                                     "allow-appcache-read-recursive",
                                                     "allow-appcache-write",
                                                     "allow-appcache-write-recursive",
                                                     "allow-appconfig-meta",
                                                     "allow-appconfig-meta-recursive",
                                                     "allow-appconfig-read",
                                                     "allow-appconfig-read-recursive",
                                                     "allow-appconfig-write",
                                                     "allow-appconfig-write-recursive",
                                                     "allow-appdata-meta",
                                                     "allow-appdata-meta-recursive",
                                                     "allow-appdata-read",
                                                     "allow-appdata-read-recursive",
                                                     "allow-appdata-write",
                                                     "allow-appdata-write-recursive",
                                                     "allow-applocaldata-meta",
                                                     "allow-applocaldata-meta-recursive",
                                                     "allow-applocaldata-read",
                                                     "allow-applocaldata-read-recursive",
                                                     "allow-applocaldata-write",
                                                     "allow-applocaldata-write-recursive",
                                                     "allow-applog-meta",
                                                     "allow-applog-meta-recursive",
                                                     "allow-applog-read",
                                                     "allow-applog-read-recursive",
                                                     "allow-applog-write",
                                                     "allow-applog-write-recursive",
                                                     "allow-audio-meta",
                                                     "allow-audio-meta-recursive",
                                                     "allow-audio-read",
                                                     "allow-audio-read-recursive",
                                                     "allow-audio-write",
                                                     "allow-audio-write-recursive",
                                                     "allow-cache-meta",
                                                     "allow-cache-meta-recursive",
                                                     "allow-cache-read",
                                                     "allow-cache-read-recursive",
                                                     "allow-cache-write",
                                                     "allow-cache-write-recursive",
                                                     "allow-config-meta",
                                                     "allow-config-meta-recursive",
                                                     "allow-config-read",
                                                     "allow-config-read-recursive",
                                                     "allow-config-write",
                                                     "allow-config-write-recursive",
                                                     "allow-data-meta",
                                                     "allow-data-meta-recursive",
                                                     "allow-data-read",
                                                     "allow-data-read-recursive",
                                                     "allow-data-write",
                                                     "allow-data-write-recursive",
                                                     "allow-desktop-meta",
                                                     "allow-desktop-meta-recursive",
                                                     "allow-desktop-read",
                                                     "allow-desktop-read-recursive",
                                                     "allow-desktop-write",
                                                     "allow-desktop-write-recursive",
                                                     "allow-document-meta",
                                                     "allow-document-meta-recursive",
                                                     "allow-document-read",
                                                     "allow-document-read-recursive",
                                                     "allow-document-write",
                                                     "allow-document-write-recursive",
                                                     "allow-download-meta",
                                                     "allow-download-meta-recursive",
                                                     "allow-download-read",
                                                     "allow-download-read-recursive",
                                                     "allow-download-write",
                                                     "allow-download-write-recursive",
                                                     "allow-exe-meta",
                                                     "allow-exe-meta-recursive",
                                                     "allow-exe-read",
                                                     "allow-exe-read-recursive",
                                                     "allow-exe-write",
                                                     "allow-exe-write-recursive",
                                                     "allow-font-meta",
                                                     "allow-font-meta-recursive",
                                                     "allow-font-read",
                                                     "allow-font-read-recursive",
                                                     "allow-font-write",
                                                     "allow-font-write-recursive",
                                                     "allow-home-meta",
                                                     "allow-home-meta-recursive",
                                                     "allow-home-read",
                                                     "allow-home-read-recursive",
                                                     "allow-home-write",
                                                     "allow-home-write-recursive",
                                                     "allow-localdata-meta",
                                                     "allow-localdata-meta-recursive",
                                                     "allow-localdata-read",
                                                     "allow-localdata-read-recursive",
                                                     "allow-localdata-write",
                                                     "allow-localdata-write-recursive",
                                                     "allow-log-meta",
                                                     "allow-log-meta-recursive",
                                                     "allow-log-read",
                                                     "allow-log-read-recursive",
                                                     "allow-log-write",
                                                     "allow-log-write-recursive",
                                                     "allow-picture-meta",
                                                     "allow-picture-meta-recursive",
                                                     "allow-picture-read",
                                                     "allow-picture-read-recursive",
                                                     "allow-picture-write",
                                                     "allow-picture-write-recursive",
                                                     "allow-public-meta",
                                                     "allow-public-meta-recursive",
                                                     "allow-public-read",
                                                     "allow-public-read-recursive",
                                                     "allow-public-write",
                                                     "allow-public-write-recursive",
                                                     "allow-resource-meta",
                                                     "allow-resource-meta-recursive",
                                                     "allow-resource-read",
                                                     "allow-resource-read-recursive",
                                                     "allow-resource-write",
                                                     "allow-resource-write-recursive",
                                                     "allow-runtime-meta",
                                                     "allow-runtime-meta-recursive",
                                                     "allow-runtime-read",
                                                     "allow-runtime-read-recursive",
                                                     "allow-runtime-write",
                                                     "allow-runtime-write-recursive",
                                                     "allow-temp-meta",
                                                     "allow-temp-meta-recursive",
                                                     "allow-temp-read",
                                                     "allow-temp-read-recursive",
                                                     "allow-temp-write",
                                                     "allow-temp-write-recursive",
                                                     "allow-template-meta",
                                                     "allow-template-meta-recursive",
                                                     "allow-template-read",
                                                     "allow-template-read-recursive",
                                                     "allow-template-write",
                                                     "allow-template-write-recursive",
                                                     "allow-video-meta",
                                                     "allow-video-meta-recursive",
                                                     "allow-video-read",
                                                     "allow-video-read-recursive",
                                                     "allow-video-write",
                                                     "allow-video-write-recursive",
                                                     "deny-default"};

// Each key names three scope rules and six groups and, in upper case, a path variable. "app" is
// left out because its scope rules span five of these folders and use no variable of their own;
// the tests that need it add it or treat it apart. Adding a key here makes the loops below expect
// all nine entries for it.
constexpr std::string_view fs_folder_keys[] = {
    "appcache", "appconfig", "appdata", "applocaldata", "applog",   "audio",
    "cache",    "config",    "data",    "desktop",      "document", "download",
    "exe",      "font",      "home",    "localdata",    "log",      "picture",
    "public",   "resource",  "runtime", "temp",         "template", "video"};

// The table is a function-local static, so it is built once, on the first call, and later calls
// reuse it. That also keeps the returned reference valid after the function returns, which rule()
// and the tests depend on when they hold references into the manifest.
const PermissionManifest& fs_manifest() {
  static const ManifestTable table = build_permission_manifests();
  return table.at("fs");
}

// Returns a reference into the static table, so a caller may keep it for the length of a test
// without a copy. The identifier is streamed into the check because most callers look up names in
// a loop, where the line number alone would not tell which name failed.
const PermissionRule& rule(std::string_view identifier) {
  const auto found = fs_manifest().rules.find(identifier);
  EXPECT_NE(found, fs_manifest().rules.end()) << identifier;
  return found->second;
}

// Turns the allowed scope of a rule into its path strings, in stored order, so that tests can
// compare them with a plain list. A rule with no scope_allow gives an empty list.
Texts paths_of(const PermissionRule& scope_rule) {
  Texts paths;
  // value_or() returns a vector by value, and the range-for keeps that temporary alive until the
  // loop ends. An absent scope is thereby treated as one with no entries, and no separate branch
  // is needed.
  for (const ScopeDatum& datum : scope_rule.scope_allow.value_or(std::vector<ScopeDatum>{})) {
    // std::get throws if the datum holds some other alternative than a map, so a scope value of
    // another kind fails the calling test with an exception and cannot pass unseen. The same holds
    // for the string read below.
    const auto& map = std::get<ScopeDatum::Map>(datum.value);
    // A second key beside "path" would otherwise go unnoticed, as only "path" is copied out. The
    // check is an EXPECT because GoogleTest's ASSERT macros need a function that returns void.
    EXPECT_EQ(map.size(), 1u);
    paths.push_back(std::get<std::string>(map.at("path").value));
  }
  return paths;
}

// Builds the variable name for a folder key: "appcache" becomes "$APPCACHE". The key must consist
// of the letters a to z, as the shift is plain ASCII arithmetic with no test of the character. A
// hyphen (45) would turn into 13, a control character, which is why suffixes such as "-index" are
// added to the rule name and not passed through here.
std::string upper(std::string_view key) {
  std::string text = "$";
  for (char c : key)
    text += static_cast<char>(c - 'a' + 'A');
  return text;
}

// Collects the keys in iteration order and compares them whole, so a missing name, an extra name
// and a misplaced name each fail.
TEST(FileSystemManifest, RuleAndGroupIdentifiersInByteOrder) {
  Texts rules, groups;
  for (const auto& [identifier, entry] : fs_manifest().rules)
    rules.push_back(identifier);
  for (const auto& [identifier, entry] : fs_manifest().groups)
    groups.push_back(identifier);
  EXPECT_EQ(rules, Texts(std::begin(fs_rule_identifiers), std::end(fs_rule_identifiers)));
  EXPECT_EQ(groups, Texts(std::begin(fs_group_identifiers), std::end(fs_group_identifiers)));
  // Members of a group are bare strings with no mark to say whether they name a rule or a group,
  // and the default group mixes both kinds. A name present in both maps would make such a member
  // ambiguous, so the two sets must stay disjoint.
  for (const std::string& identifier : rules)
    EXPECT_FALSE(fs_manifest().groups.contains(identifier));
}

// The first two members are rules and "deny-default" is a group, so expanding the default means
// following one nested group. The extra parentheses around Texts{...} are needed because the
// preprocessor does not treat braces as grouping and would split the macro's arguments at the
// commas.
TEST(FileSystemManifest, DefaultGroupIsTwoRulesThenAGroup) {
  EXPECT_EQ(
      fs_manifest().default_group->members,
      (Texts{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
}

// One expected rule. An empty list is an expectation too: the rule must have no commands of that
// kind, not merely unknown ones.
struct CommandList {
  std::string_view identifier;
  Texts allow;
  Texts deny;
};

// Covers the ordinary shape, one command per rule, together with the rules that depart from it.
// The rules that carry path scopes are left to the later tests.
TEST(FileSystemManifest, CommandRulesIncludingTheTwoIrregularAllowRules) {
  // Two allow rules reach beyond their own name: "allow-read-text-file-lines" adds the "_next"
  // command, and "allow-write-file" adds open and write. Their deny counterparts name one command
  // each, so the pairs are not symmetric. "read-all" is the 11 commands of "read-files" plus
  // read_dir, watch and unwatch; "write-all" is "write-files" plus mkdir; size appears in
  // "read-meta" but not in "read-all". In the two app-specific rules, a scope rule's name stands
  // in the command list as ordinary text. The last three cases have no commands at all.
  const CommandList cases[] = {
      {"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, {}},
      {"deny-read-text-file-lines", {}, {"read_text_file_lines"}},
      {"allow-write-file", {"write_file", "open", "write"}, {}},
      {"deny-write-file", {}, {"write_file"}},
      {"allow-read-text-file-lines-next", {"read_text_file_lines_next"}, {}},
      {"allow-start-accessing-security-scoped-resource",
       {"start_accessing_security_scoped_resource"},
       {}},
      {"deny-stop-accessing-security-scoped-resource",
       {},
       {"stop_accessing_security_scoped_resource"}},
      {"allow-copy-file", {"copy_file"}, {}},
      {"read-all",
       {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch",
        "unwatch"},
       {}},
      {"read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"},
       {}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}, {}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}, {}},
      {"write-all",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
        "write_file", "write_text_file"},
       {}},
      {"write-files",
       {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"},
       {}},
      {"create-app-specific-dirs", {"mkdir", "scope-app-index"}, {}},
      {"read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "exists", "scope-app-recursive"},
       {}},
      {"scope", {}, {}},
      {"deny-webview-data-linux", {}, {}},
      {"deny-webview-data-windows", {}, {}},
  };
  for (const CommandList& expected : cases) {
    const PermissionRule& entry = rule(expected.identifier);
    EXPECT_EQ(entry.allow_commands, expected.allow) << expected.identifier;
    EXPECT_EQ(entry.deny_commands, expected.deny) << expected.identifier;
    // Also holds for the app-specific rules, whose "scope-app-..." text sits among the commands
    // and gives them no scope values. For the cases with two empty lists it shows that the rule
    // carries no allowed scope either.
    EXPECT_FALSE(entry.scope_allow.has_value()) << expected.identifier;
  }
}

// Sorts the rules by what they contain, not by how they are named, and checks the totals. This
// catches a rule that keeps its name but loses or gains content, which the identifier test cannot
// see.
TEST(FileSystemManifest, RuleKindsHaveTheirCounts) {
  std::size_t deny_rules = 0, scope_rules = 0, scope_values = 0;
  for (const auto& [identifier, entry] : fs_manifest().rules) {
    // Tests for actual denied commands. Of the 29 names that start with "deny-", the two webview
    // data rules have an empty list and are not counted, which leaves 27.
    if (!entry.deny_commands.empty())
      ++deny_rules;
    // Asks whether a scope is present, not whether it has entries, so a present but empty list
    // would raise scope_rules and leave scope_values as it was.
    if (entry.scope_allow) {
      ++scope_rules;
      scope_values += entry.scope_allow->size();
      // A rule holds either commands or a scope, not both. The groups rely on this split: they
      // pair one rule of each kind to tie commands to paths.
      EXPECT_TRUE(entry.allow_commands.empty() && entry.deny_commands.empty()) << identifier;
      // The prefix includes the hyphen, so the bare "scope" rule would fail here if it ever gained
      // values.
      EXPECT_TRUE(identifier.starts_with("scope-")) << identifier;
    }
  }
  EXPECT_EQ(deny_rules, 27u);
  // Three rules (plain, "-index", "-recursive") for each of 25 keys make 75.
  EXPECT_EQ(scope_rules, 75u);
  // A folder key contributes 2 + 1 + 2 = 5 paths, so 24 keys give 120. The "app" rules span five
  // folders and contribute 10 + 5 + 10 = 25, which brings the total to 145.
  EXPECT_EQ(scope_values, 145u);
}

// Derives the expected paths of 72 rules from the 24 folder keys, so the naming pattern is checked
// as a pattern.
TEST(FileSystemManifest, FolderScopeRulesHoldTheVariableAndItsForms) {
  for (std::string_view key : fs_folder_keys) {
    const std::string variable = upper(key);
    const std::string base = "scope-" + std::string(key);
    EXPECT_EQ(paths_of(rule(base)), (Texts{variable, variable + "/*"})) << key;
    EXPECT_EQ(paths_of(rule(base + "-index")), Texts{variable}) << key;
    EXPECT_EQ(paths_of(rule(base + "-recursive")), (Texts{variable, variable + "/**"})) << key;
  }
  // The loop has already covered this rule through upper(); here the expected text is literal, so
  // one case does not rest on the helper.
  EXPECT_EQ(paths_of(rule("scope-download")), (Texts{"$DOWNLOAD", "$DOWNLOAD/*"}));
}

// The "app" rules cannot go through the folder loop, as they contain no "$APP" path. They repeat
// the three forms for each of five folders in the order config, data, local data, cache, log,
// which differs from the alphabetical order of fs_folder_keys. Each folder's entries stay
// together: both forms of "$APPCONFIG" come before "$APPDATA".
TEST(FileSystemManifest, AppScopeRulesSpanTheFiveApplicationFolders) {
  EXPECT_EQ(paths_of(rule("scope-app")),
            (Texts{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                   "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(paths_of(rule("scope-app-index")),
            (Texts{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(paths_of(rule("scope-app-recursive")),
            (Texts{"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                   "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}));
}

// Checks the same values as paths_of(), but after conversion to JSON, so a conversion that dropped
// a value or changed its type would show here. Rules without a scope contribute an empty list and
// are passed over.
TEST(FileSystemManifest, ScopeValuesAreOneEntryPathMapsInJson) {
  for (const auto& [identifier, entry] : fs_manifest().rules) {
    for (const ScopeDatum& datum : entry.scope_allow.value_or(std::vector<ScopeDatum>{})) {
      const auto json = scope_datum_to_json(datum);
      // These two checks are ASSERTs because the lines after them read through json: it must hold
      // a value before it is dereferenced, and be an object before "path" is looked up.
      ASSERT_TRUE(json.has_value()) << identifier;
      ASSERT_TRUE(json->is_object()) << identifier;
      EXPECT_EQ(json->size(), 1u) << identifier;
      EXPECT_TRUE(json->at("path").is_string()) << identifier;
    }
  }
}

// Rebuilds the expected members of 150 groups from the naming pattern, then checks the one group
// outside it.
TEST(FileSystemManifest, EveryGroupPairsACommandSetWithAScope) {
  std::vector<std::string> scope_keys{"app"};
  // Range insert constructs each std::string directly from a string_view. That matters because the
  // conversion is explicit, so a plain assignment of the keys to a vector of strings would not
  // compile.
  scope_keys.insert(scope_keys.end(), std::begin(fs_folder_keys), std::end(fs_folder_keys));
  const auto& groups = fs_manifest().groups;
  for (const std::string& key : scope_keys) {
    const std::string allow = "allow-" + key, scope = "scope-" + key;
    const std::pair<std::string, Texts> expected[] = {
        {allow + "-meta", {"read-meta", scope + "-index"}},
        {allow + "-meta-recursive", {"read-meta", scope + "-recursive"}},
        {allow + "-read", {"read-all", scope}},
        {allow + "-read-recursive", {"read-all", scope + "-recursive"}},
        {allow + "-write", {"write-all", scope}},
        {allow + "-write-recursive", {"write-all", scope + "-recursive"}}};
    for (const auto& [identifier, members] : expected) {
      // Stops the test on a missing group, since the next line looks the same name up with at().
      ASSERT_TRUE(groups.contains(identifier)) << identifier;
      EXPECT_EQ(groups.at(identifier).members, members) << identifier;
    }
  }
  EXPECT_EQ(groups.at("deny-default").members,
            (Texts{"deny-webview-data-linux", "deny-webview-data-windows"}));
  // Runs over the whole map, so it also reaches a group that the pattern above does not predict.
  for (const auto& [identifier, group] : groups) {
    EXPECT_EQ(group.members.size(), 2u) << identifier;
    for (const std::string& member : group.members) {
      // Members must be rules, never other groups. Nesting therefore ends after one step: the
      // default group leads to "deny-default", and that leads straight to rules.
      EXPECT_TRUE(fs_manifest().rules.contains(member)) << identifier << " " << member;
    }
  }
}

// Follows the default group through the expansion helper and checks the commands that come out,
// not just the member names.
TEST(FileSystemManifest, DefaultGroupExpandsToItsCommandsWithoutScope) {
  ManifestTable table;
  // Copies the manifest into a table of its own, so that the expansion sees "fs" and nothing else.
  // The key has to be "fs" to match the prefix in "fs:default".
  table.emplace("fs", fs_manifest());
  const testing::CommandCounts counts = testing::expand_all(table, {"fs:default"});
  Texts commands;
  for (const auto& [name, count] : counts)
    commands.push_back(name.second);
  Texts expected{"mkdir",
                 "scope-app-index",
                 "read_dir",
                 "read_file",
                 "read_text_file",
                 "read_text_file_lines",
                 "read_text_file_lines_next",
                 "exists",
                 "scope-app-recursive"};
  // The list above is written in rule order, while the result is compared in the order in which
  // counts iterates, so it has to be sorted first.
  std::ranges::sort(expected);
  EXPECT_EQ(commands, expected);
  for (const std::string& member : fs_manifest().default_group->members) {
    // A direct find() is used in place of rule() because "deny-default" is a group: rule() would
    // record a failure for it, whereas here it is simply skipped. The two members that are rules
    // must have no allowed scope, so the default grants its commands without any path values.
    if (const auto found = fs_manifest().rules.find(member); found != fs_manifest().rules.end()) {
      EXPECT_FALSE(found->second.scope_allow.has_value()) << member;
    }
  }
}

}  // namespace
}  // namespace scrivan::config

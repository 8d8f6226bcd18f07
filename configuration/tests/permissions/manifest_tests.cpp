/*
 * Checks the permission manifests as a set: which keys exist, how many rules and groups each has,
 * the shape they share, and what "core:default" expands to. A parameterized fixture then goes
 * through 18 of the 20 manifests in detail, with a literal list of commands and default members
 * for each. "core" and "fs" are built differently and stay out of that list; "core" has a test
 * here, and the content of "fs" is tested in file_system_manifest_tests.cpp. All tests read one
 * shared table through manifests() and manifest(), and none of them modifies it.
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

// Built on the first call and then kept for the rest of the run, so references handed out by
// manifest() stay valid across a whole test.
const ManifestTable& manifests() {
  static const ManifestTable table = build_permission_manifests();
  return table;
}

// Looks a manifest up by its full key, colon included, as in "core:app". The key is added to the
// failure message because callers pass it from tables and test parameters.
const PermissionManifest& manifest(std::string_view key) {
  const auto found = manifests().find(key);
  EXPECT_NE(found, manifests().end()) << key;
  return found->second;
}

// Maps a command name to the form used in rule identifiers: "is_enabled" becomes "is-enabled". The
// argument is taken by value, so the replacement works on a copy and the caller's command keeps
// its underscores for the later comparison.
std::string hyphen_form(std::string command) {
  std::ranges::replace(command, '_', '-');
  return command;
}

// The keys are expected in byte order, to be read row by row from left to right. "core" comes
// before "core:app" because a prefix sorts ahead of its extensions. Since whole vectors are
// compared, a new manifest has to be entered at its sorted place.
TEST(PermissionManifests, KeysInTableOrder) {
  const Texts expected{"autostart",   "core",
                       "core:app",    "core:event",
                       "core:image",  "core:menu",
                       "core:path",   "core:resources",
                       "core:tray",   "core:webview",
                       "core:window", "dialog",
                       "fs",          "global-shortcut",
                       "log",         "notification",
                       "shell",       "sql",
                       "store",       "updater"};
  Texts keys;
  for (const auto& [key, manifest] : manifests())
    keys.push_back(key);
  EXPECT_EQ(keys, expected);
}

// One row of expected sizes. The default group is counted by its members and is not part of the
// groups figure, which is why most rows show zero groups.
struct ManifestCounts {
  std::string_view key;
  std::size_t rules;
  std::size_t default_members;
  std::size_t groups;
};

// Compares each manifest with its row and then the totals over all rows. The rows are found by
// key, so their order has no effect.
TEST(PermissionManifests, CountsPerManifestAndInAll) {
  // For a manifest built of allow and deny pairs, the rule count is twice the number of commands:
  // 14 commands in "core:app" give 28. "dialog" has 10 for 3 commands because of its four alias
  // rules. "global-shortcut" has no default members, yet its default group must still exist.
  const ManifestCounts table[] = {
      {"core", 0, 9, 0},           {"core:app", 28, 7, 0},        {"core:event", 8, 4, 0},
      {"core:image", 10, 5, 0},    {"core:menu", 44, 22, 0},      {"core:path", 16, 8, 0},
      {"core:resources", 2, 1, 0}, {"core:tray", 22, 11, 0},      {"core:webview", 36, 4, 0},
      {"core:window", 152, 26, 0}, {"fs", 140, 3, 151},           {"autostart", 6, 3, 0},
      {"dialog", 10, 3, 0},        {"global-shortcut", 10, 0, 0}, {"log", 2, 1, 0},
      {"notification", 32, 16, 0}, {"shell", 10, 1, 0},           {"sql", 8, 3, 0},
      {"store", 28, 14, 0},        {"updater", 8, 4, 0}};
  std::size_t rules = 0, groups = 0, builtin_members = 0;
  for (const ManifestCounts& row : table) {
    const PermissionManifest& entry = manifest(row.key);
    EXPECT_EQ(entry.rules.size(), row.rules) << row.key;
    // An ASSERT, because the next line reads through the optional; the remaining checks can fail
    // without making later ones unreadable.
    ASSERT_TRUE(entry.default_group.has_value()) << row.key;
    EXPECT_EQ(entry.default_group->members.size(), row.default_members) << row.key;
    EXPECT_EQ(entry.groups.size(), row.groups) << row.key;
    // The totals add up the real sizes, not the numbers of the row, so they test the manifests and
    // not the arithmetic of the table.
    rules += entry.rules.size();
    groups += entry.groups.size();
    // Matches "core" itself as well as its nine submodules, so the nine references in "core" are
    // part of the sum.
    if (row.key.starts_with("core"))
      builtin_members += entry.default_group->members.size();
  }
  // The table above has 20 distinct rows, so a matching size means that no manifest exists without
  // a row.
  EXPECT_EQ(manifests().size(), 20u);
  EXPECT_EQ(rules, 572u);
  EXPECT_EQ(groups, 151u);
  // The 9 members of "core" plus the 88 of its submodules (7 + 4 + 5 + 22 + 8 + 1 + 11 + 4 + 26).
  EXPECT_EQ(builtin_members, 97u);
}

// States what holds for all manifests regardless of their content. Descriptions are empty, and the
// optional parts of a rule are unset, so code that reads the table can expect names, commands and,
// in "fs", allowed scopes.
TEST(PermissionManifests, EveryManifestHasTheCommonShape) {
  for (const auto& [key, entry] : manifests()) {
    ASSERT_TRUE(entry.default_group.has_value()) << key;
    EXPECT_EQ(entry.default_group->identifier, "default") << key;
    EXPECT_TRUE(entry.default_group->description.empty()) << key;
    EXPECT_FALSE(entry.scope_schema.has_value()) << key;
    for (const auto& [identifier, rule] : entry.rules) {
      // The identifier is stored twice, as the map key and inside the rule, and the two must
      // agree. The groups below are held to the same rule.
      EXPECT_EQ(rule.identifier, identifier) << key;
      // Tests whether the fields are set, not what they contain: a description that was set to an
      // empty text would fail here. For groups, the description is a plain string, so emptiness is
      // the test there.
      EXPECT_FALSE(rule.description || rule.scope_deny || rule.platforms || rule.version)
          << key << ":" << identifier;
      // "fs" is exempt because 75 of its rules hold allowed paths.
      if (key != "fs") {
        EXPECT_FALSE(rule.scope_allow.has_value()) << key << ":" << identifier;
      }
    }
    for (const auto& [identifier, group] : entry.groups) {
      EXPECT_EQ(group.identifier, identifier) << key;
      EXPECT_TRUE(group.description.empty()) << key << ":" << identifier;
    }
  }
}

// Test parameter for one manifest. The order of commands is free, as each is looked up by name,
// but default_members must be in the manifest's own order because it is compared as a whole.
struct CommandManifest {
  std::string_view key;
  Texts commands;
  Texts default_members;
};

// Carries the parameter and no state of its own. The leading :: starts the lookup at global scope,
// so GoogleTest's namespace is meant even if a nested namespace called testing is visible here.
class CommandManifestTest : public ::testing::TestWithParam<CommandManifest> {};

// The "allow-"/"deny-" pair of every command; the dialog aliases are checked on their own.
TEST_P(CommandManifestTest, RulesArePairsOfTheCommandsAndDefaultGroupIsInOrder) {
  // Two checks work together: the rule count must equal the expected number, and both rules of
  // each listed command must be found. As the commands in a list are distinct, the rules found
  // account for the whole count, so no unlisted rule can hide in the manifest.
  const CommandManifest& expected = GetParam();
  const PermissionManifest& entry = manifest(expected.key);
  EXPECT_EQ(entry.default_group->members, expected.default_members);
  EXPECT_TRUE(entry.groups.empty());
  // Counts the rules that belong to no command of their own. In "dialog" these are the allow and
  // deny forms of ask and confirm, so the expected size is 2 * 3 + 4 = 10. For the other manifests
  // it stays 0, and "core:window" with 76 commands must have exactly 152 rules.
  std::size_t extra_rules = 0;
  for (const auto& [identifier, rule] : entry.rules) {
    const bool alias = expected.key == "dialog" &&
                       (identifier.ends_with("-ask") || identifier.ends_with("-confirm"));
    if (alias)
      ++extra_rules;
  }
  EXPECT_EQ(entry.rules.size(), 2 * expected.commands.size() + extra_rules);
  for (const std::string& command : expected.commands) {
    // The identifier uses hyphens while the command inside the rule keeps its underscores:
    // "get_by_id" is found under "allow-get-by-id", and its command list must be "get_by_id".
    const auto allow = entry.rules.find("allow-" + hyphen_form(command));
    const auto deny = entry.rules.find("deny-" + hyphen_form(command));
    // Both iterators are dereferenced below, so a missing rule has to end the test here.
    ASSERT_NE(allow, entry.rules.end()) << command;
    ASSERT_NE(deny, entry.rules.end()) << command;
    // Each rule names its one command on its own side and leaves the other side empty. An allow
    // rule that also granted a second command would fail, as the lists are compared whole.
    EXPECT_EQ(allow->second.allow_commands, Texts{command});
    EXPECT_TRUE(allow->second.deny_commands.empty());
    EXPECT_TRUE(deny->second.allow_commands.empty());
    EXPECT_EQ(deny->second.deny_commands, Texts{command});
  }
}

TEST_P(CommandManifestTest, AllowRulesPrecedeDenyRulesAndNamesKeepTheirSeparators) {
  // Checks names and order without using the expected command lists, so the "dialog" aliases,
  // which the pair test only counts, are covered too.
  const PermissionManifest& entry = manifest(GetParam().key);
  bool seen_deny = false;
  for (const auto& [identifier, rule] : entry.rules) {
    const bool deny = identifier.starts_with("deny-");
    EXPECT_TRUE(deny || identifier.starts_with("allow-")) << identifier;
    // Once a deny rule has been seen, no allow rule may follow. This fits byte order, where
    // "allow-" sorts before "deny-"; the flag is updated after the check, so the first deny rule
    // itself passes.
    EXPECT_FALSE(seen_deny && !deny) << identifier;
    seen_deny = seen_deny || deny;
    // npos means that no character outside the given set was found. An underscore in an identifier
    // fails here, and a hyphen in a command fails below, so the two spellings cannot be mixed up.
    // Digits and capitals are ruled out in both.
    EXPECT_EQ(identifier.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
    for (const auto& list : {rule.allow_commands, rule.deny_commands}) {
      for (const std::string& command : list) {
        EXPECT_EQ(command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
      }
    }
  }
  // Default members must be allow rules of this same manifest, so these default groups hold no
  // nested groups and no references to other manifests. "core" would fail this with members such
  // as "core:path:default". For "global-shortcut" the list is empty and the loop does not run.
  for (const std::string& member : entry.default_group->members) {
    EXPECT_TRUE(member.starts_with("allow-")) << member;
    EXPECT_TRUE(entry.rules.contains(member)) << member;
  }
}

// The 18 manifests below each run through both parameterized tests, which gives 36 test cases.
// Commands are listed alphabetically, while default members follow the order stored in the
// manifest and must not be sorted. Several defaults are deliberately narrower than the command
// list and are pinned that way: "shell" grants open alone, "sql" leaves out execute, and
// "core:webview" grants 4 of 18 commands.
INSTANTIATE_TEST_SUITE_P(
    CommandManifests, CommandManifestTest,
    ::testing::Values(
        CommandManifest{"autostart",
                        {"disable", "enable", "is_enabled"},
                        {"allow-enable", "allow-disable", "allow-is-enabled"}},
        CommandManifest{
            "core:app",
            {"app_hide", "app_show", "bundle_type", "default_window_icon",
             "fetch_data_store_identifiers", "framework_version", "identifier", "name",
             "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
             "set_dock_visibility", "version"},
            {"allow-version", "allow-name", "allow-framework-version", "allow-identifier",
             "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}},
        CommandManifest{"core:event",
                        {"emit", "emit_to", "listen", "unlisten"},
                        {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        CommandManifest{
            "core:image",
            {"from_bytes", "from_path", "new", "rgba", "size"},
            {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        CommandManifest{"core:menu",
                        {"append",
                         "create_default",
                         "get",
                         "insert",
                         "is_checked",
                         "is_enabled",
                         "items",
                         "new",
                         "popup",
                         "prepend",
                         "remove",
                         "remove_at",
                         "set_accelerator",
                         "set_as_app_menu",
                         "set_as_help_menu_for_nsapp",
                         "set_as_window_menu",
                         "set_as_windows_menu_for_nsapp",
                         "set_checked",
                         "set_enabled",
                         "set_icon",
                         "set_text",
                         "text"},
                        {"allow-new",
                         "allow-append",
                         "allow-prepend",
                         "allow-insert",
                         "allow-remove",
                         "allow-remove-at",
                         "allow-items",
                         "allow-get",
                         "allow-popup",
                         "allow-create-default",
                         "allow-set-as-app-menu",
                         "allow-set-as-window-menu",
                         "allow-text",
                         "allow-set-text",
                         "allow-is-enabled",
                         "allow-set-enabled",
                         "allow-set-accelerator",
                         "allow-set-as-windows-menu-for-nsapp",
                         "allow-set-as-help-menu-for-nsapp",
                         "allow-is-checked",
                         "allow-set-checked",
                         "allow-set-icon"}},
        CommandManifest{
            "core:path",
            {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
             "resolve_directory"},
            {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
             "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
        CommandManifest{"core:resources", {"close"}, {"allow-close"}},
        CommandManifest{"core:tray",
                        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                         "set_title", "set_tooltip", "set_visible"},
                        {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
                         "allow-set-menu", "allow-set-tooltip", "allow-set-title",
                         "allow-set-visible", "allow-set-temp-dir-path",
                         "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
        CommandManifest{
            "core:webview",
            {"clear_all_browsing_data", "create_webview", "create_webview_window",
             "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
             "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
             "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
             "webview_hide", "webview_position", "webview_show", "webview_size"},
            {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
             "allow-internal-toggle-devtools"}},
        CommandManifest{"core:window",
                        {"available_monitors",
                         "center",
                         "close",
                         "create",
                         "current_monitor",
                         "cursor_position",
                         "destroy",
                         "get_all_windows",
                         "hide",
                         "inner_position",
                         "inner_size",
                         "internal_toggle_maximize",
                         "is_always_on_top",
                         "is_closable",
                         "is_decorated",
                         "is_enabled",
                         "is_focused",
                         "is_fullscreen",
                         "is_maximizable",
                         "is_maximized",
                         "is_minimizable",
                         "is_minimized",
                         "is_resizable",
                         "is_visible",
                         "maximize",
                         "minimize",
                         "monitor_from_point",
                         "outer_position",
                         "outer_size",
                         "primary_monitor",
                         "request_user_attention",
                         "scale_factor",
                         "set_always_on_bottom",
                         "set_always_on_top",
                         "set_background_color",
                         "set_badge_count",
                         "set_badge_label",
                         "set_closable",
                         "set_content_protected",
                         "set_cursor_grab",
                         "set_cursor_icon",
                         "set_cursor_position",
                         "set_cursor_visible",
                         "set_decorations",
                         "set_effects",
                         "set_enabled",
                         "set_focus",
                         "set_focusable",
                         "set_fullscreen",
                         "set_icon",
                         "set_ignore_cursor_events",
                         "set_max_size",
                         "set_maximizable",
                         "set_min_size",
                         "set_minimizable",
                         "set_overlay_icon",
                         "set_position",
                         "set_progress_bar",
                         "set_resizable",
                         "set_shadow",
                         "set_simple_fullscreen",
                         "set_size",
                         "set_size_constraints",
                         "set_skip_taskbar",
                         "set_theme",
                         "set_title",
                         "set_title_bar_style",
                         "set_visible_on_all_workspaces",
                         "show",
                         "start_dragging",
                         "start_resize_dragging",
                         "theme",
                         "title",
                         "toggle_maximize",
                         "unmaximize",
                         "unminimize"},
                        {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
        CommandManifest{
            "dialog", {"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"}},
        CommandManifest{
            "global-shortcut",
            {"is_registered", "register", "register_all", "unregister", "unregister_all"},
            {}},
        CommandManifest{"log", {"log"}, {"allow-log"}},
        CommandManifest{
            "notification",
            {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
             "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
             "permission_state", "register_action_types", "register_listener", "remove_active",
             "request_permission", "show"},
            {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
             "allow-register-action-types", "allow-register-listener", "allow-cancel",
             "allow-get-pending", "allow-remove-active", "allow-get-active",
             "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
             "allow-delete-channel", "allow-create-channel", "allow-permission-state"}},
        CommandManifest{
            "shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}},
        CommandManifest{"sql",
                        {"close", "execute", "load", "select"},
                        {"allow-close", "allow-load", "allow-select"}},
        CommandManifest{"store",
                        {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length",
                         "load", "reload", "reset", "save", "set", "values"},
                        {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has",
                         "allow-delete", "allow-clear", "allow-reset", "allow-keys", "allow-values",
                         "allow-entries", "allow-length", "allow-reload", "allow-save"}},
        CommandManifest{
            "updater",
            {"check", "download", "download_and_install", "install"},
            {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}}),
    [](const ::testing::TestParamInfo<CommandManifest>& param_info) {
      // GoogleTest accepts letters, digits and underscores in parameter names, so the colon and
      // the hyphen are replaced: "core:app" becomes "core_app" and "global-shortcut" becomes
      // "global_shortcut". The names must also stay distinct after the replacement, or the suite
      // cannot be registered.
      std::string name(param_info.param.key);
      std::ranges::replace(name, ':', '_');
      std::ranges::replace(name, '-', '_');
      return name;
    });

// "core" has no rules or groups of its own; it consists of references to the default groups of
// other manifests. In "core:path:default" the manifest key is "core:path", which itself contains a
// colon, so the identifier is the part after the last one. The order of the references is part of
// the check and is not alphabetical.
TEST(PermissionManifests, CoreGathersTheNineBuiltinDefaults) {
  const PermissionManifest& core = manifest("core");
  EXPECT_TRUE(core.rules.empty());
  EXPECT_TRUE(core.groups.empty());
  EXPECT_EQ(core.default_group->members,
            (Texts{"core:path:default", "core:event:default", "core:window:default",
                   "core:webview:default", "core:app:default", "core:image:default",
                   "core:resources:default", "core:menu:default", "core:tray:default"}));
}

// "ask" and "confirm" exist as rule names but not as commands. The full list of names shows that
// these two pairs are the additions to the three regular ones.
TEST(PermissionManifests, DialogAliasesNameTheMessageCommand) {
  const PermissionManifest& dialog = manifest("dialog");
  Texts identifiers;
  for (const auto& [identifier, rule] : dialog.rules)
    identifiers.push_back(identifier);
  EXPECT_EQ(identifiers,
            (Texts{"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save",
                   "deny-ask", "deny-confirm", "deny-message", "deny-open", "deny-save"}));
  for (const char* alias : {"ask", "confirm"}) {
    // Both aliases act on "message", so allowing or denying "ask" concerns the same command as
    // "confirm" and "message" do.
    EXPECT_EQ(dialog.rules.at(std::string("allow-") + alias).allow_commands, Texts{"message"});
    EXPECT_TRUE(dialog.rules.at(std::string("allow-") + alias).deny_commands.empty());
    EXPECT_TRUE(dialog.rules.at(std::string("deny-") + alias).allow_commands.empty());
    EXPECT_EQ(dialog.rules.at(std::string("deny-") + alias).deny_commands, Texts{"message"});
  }
}

// Decides by the denied commands a rule holds, not by its name. The two webview data rules in the
// "deny-default" group of "fs" pass because their lists are empty.
TEST(PermissionManifests, NoDenyRuleIsAGroupMember) {
  for (const auto& [key, entry] : manifests()) {
    auto check = [&](const PermissionGroup& group) {
      for (const std::string& member : group.members) {
        const auto rule = entry.rules.find(member);
        // A member that is no rule of this manifest is skipped: "deny-default" in "fs" names a
        // group, and the members of "core" point to other manifests. The "deny-default" group is
        // still examined, in the loop over the groups.
        if (rule != entry.rules.end()) {
          EXPECT_TRUE(rule->second.deny_commands.empty()) << member;
        }
      }
    };
    // The default group is stored apart from the groups map, so the loop below would not reach it.
    check(*entry.default_group);
    for (const auto& [identifier, group] : entry.groups)
      check(group);
  }
}

// Follows "core:default" through the nine referenced defaults and counts the commands that result,
// keyed by the pair of page and command name.
TEST(PermissionManifests, CoreDefaultExpandsToTheBuiltinGrants) {
  const testing::CommandCounts counts = testing::expand_all(manifests(), {"core:default"});
  std::map<std::string, int> per_page;
  for (const auto& [name, count] : counts) {
    // A count above 1 would mean that a command is reached by more than one path through the
    // groups.
    EXPECT_EQ(count, 1) << name.first << "|" << name.second;
    per_page[name.first] += count;
  }
  // The 97 members counted for the "core" manifests, less the 9 references in "core" itself, which
  // stand for groups and add no command of their own. The page names lack the "core:" prefix, and
  // each page's figure equals the size of its default group because each member there allows a
  // single command.
  EXPECT_EQ(counts.size(), 88u);
  EXPECT_EQ(per_page, (std::map<std::string, int>{{"app", 7},
                                                  {"event", 4},
                                                  {"image", 5},
                                                  {"menu", 22},
                                                  {"path", 8},
                                                  {"resources", 1},
                                                  {"tray", 11},
                                                  {"webview", 4},
                                                  {"window", 26}}));
  // Tray and window both have a set_title command, but only the tray's is in a default group, so
  // the pair must be kept apart by page. The last line checks a command that exists in "core:app"
  // without being a default.
  EXPECT_TRUE(counts.contains({"tray", "set_title"}));
  EXPECT_FALSE(counts.contains({"window", "set_title"}));
  EXPECT_FALSE(counts.contains({"app", "app_hide"}));
}

}  // namespace
}  // namespace scrivan::config

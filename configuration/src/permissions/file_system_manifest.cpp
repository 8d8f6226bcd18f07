// The "fs" manifest: command rules, multi-command rules, folder scope rules and the groups that
// pair a command set with a folder scope. Everything is derived from the lists below.
#include <array>

#include "manifest_parts.hpp"

namespace scrivan::config::detail {
namespace {

using Commands = std::vector<std::string>;

// Each entry yields one allow and one deny rule through add_command_rules. The sets in
// add_multi_command_rules are written out by hand, so a command added here does not join any of
// them by itself.
constexpr std::string_view fs_commands[] = {"copy_file",
                                            "create",
                                            "exists",
                                            "fstat",
                                            "ftruncate",
                                            "lstat",
                                            "mkdir",
                                            "open",
                                            "read",
                                            "read_dir",
                                            "read_file",
                                            "read_text_file",
                                            "read_text_file_lines",
                                            "read_text_file_lines_next",
                                            "remove",
                                            "rename",
                                            "seek",
                                            "size",
                                            "start_accessing_security_scoped_resource",
                                            "stat",
                                            "stop_accessing_security_scoped_resource",
                                            "truncate",
                                            "unwatch",
                                            "watch",
                                            "write",
                                            "write_file",
                                            "write_text_file"};

// The keys have to be plain lowercase ASCII letters, because variables_of turns them into upper
// case by arithmetic. Each key leads to three scope rules and six groups. The "app" key is not in
// the list; scope_keys puts it in front.
constexpr std::string_view folder_keys[] = {
    "appcache", "appconfig", "appdata", "applocaldata", "applog",   "audio",
    "cache",    "config",    "data",    "desktop",      "document", "download",
    "exe",      "font",      "home",    "localdata",    "log",      "picture",
    "public",   "resource",  "runtime", "temp",         "template", "video"};

// The single key "app" stands for all five variables, and their order here is the order of the
// scope values in its rules.
constexpr std::string_view app_folder_variables[] = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA",
                                                     "$APPCACHE", "$APPLOG"};

struct MultiCommandRule {
  std::string_view identifier;
  // The list does not own its elements. Their backing arrays live as long as the brace-initialised
  // local array in add_multi_command_rules, so a copied rule must not outlive that array.
  std::initializer_list<std::string_view> commands;
};

// Allow rules that list more than their own command.
PermissionRule irregular_allow_rule(std::string_view command) {
  // The companion command still gets a rule pair of its own from its entry in fs_commands.
  if (command == "read_text_file_lines") {
    return allow_rule("allow-read-text-file-lines",
                      {"read_text_file_lines", "read_text_file_lines_next"});
  }
  if (command == "write_file")
    return allow_rule("allow-write-file", {"write_file", "open", "write"});
  // "copy_file" gives the identifier "allow-copy-file", while the listed command keeps its
  // underscore.
  return allow_rule("allow-" + hyphenated(command), {std::string(command)});
}

void add_command_rules(PermissionManifest& manifest) {
  for (std::string_view command : fs_commands) {
    add_rule(manifest, irregular_allow_rule(command));
    // The deny side has no irregular cases: "deny-write-file" lists write_file alone, not the open
    // and write that its allow rule adds.
    add_rule(manifest, deny_rule("deny-" + hyphenated(command), {std::string(command)}));
  }
}

// Groups refer to some of these identifiers as plain text: "read-meta", "read-all" and "write-all"
// in add_scope_groups, and the two app-specific ones in the default group. Renaming a rule here
// means renaming it there too.
void add_multi_command_rules(PermissionManifest& manifest) {
  const std::array<MultiCommandRule, 8> rules{{
      {"read-all",
       {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch",
        "unwatch"}},
      {"read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
      {"write-all",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
        "write_file", "write_text_file"}},
      {"write-files",
       {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"}},
      // The scope rule identifiers below stand in the lists as command names.
      {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
      {"read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "exists", "scope-app-recursive"}},
  }};
  for (const MultiCommandRule& rule : rules) {
    // The views are copied into owned strings, since the finished rule outlives the local array.
    add_rule(manifest, allow_rule(std::string(rule.identifier),
                                  Commands(rule.commands.begin(), rule.commands.end())));
  }
}

void add_empty_rules(PermissionManifest& manifest) {
  // The two webview identifiers are the members of the "deny-default" group, so they must keep the
  // spelling used in add_file_system_manifest.
  for (const char* identifier : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    add_rule(manifest, allow_rule(identifier, {}));
  }
}

// "app" gives the five app folder variables; another key gives one variable, such as "home" to
// "$HOME".
std::vector<std::string> variables_of(std::string_view scope_key) {
  if (scope_key == "app") {
    return {std::begin(app_folder_variables), std::end(app_folder_variables)};
  }
  std::string variable = "$";
  // The shift is right for 'a' to 'z' alone: 'h' is 104, and 104 - 97 + 65 is 72, 'H'. A digit,
  // hyphen or underscore would turn into some other character.
  for (char c : scope_key)
    variable += static_cast<char>(c - 'a' + 'A');
  return {variable};
}

ScopeDatum path_value(std::string path) {
  ScopeDatum::Map map;
  map.emplace("path", ScopeDatum{std::move(path)});
  return ScopeDatum{std::move(map)};
}

// One scope value per variable, followed by each of its suffixed forms.
PermissionRule scope_rule(std::string identifier, const std::vector<std::string>& variables,
                          std::initializer_list<std::string_view> suffixes) {
  // The rule carries a scope and no commands; the commands come from the set it is grouped with.
  PermissionRule rule = allow_rule(std::move(identifier), {});
  // The optional list has to be engaged before the loop appends through it.
  rule.scope_allow.emplace();
  for (const std::string& variable : variables) {
    rule.scope_allow->push_back(path_value(variable));
    for (std::string_view suffix : suffixes) {
      rule.scope_allow->push_back(path_value(variable + std::string(suffix)));
    }
  }
  return rule;
}

void add_scope_rules(PermissionManifest& manifest, std::string_view scope_key) {
  const std::vector<std::string> variables = variables_of(scope_key);
  const std::string base = "scope-" + std::string(scope_key);
  add_rule(manifest, scope_rule(base, variables, {"/*"}));
  add_rule(manifest, scope_rule(base + "-index", variables, {}));
  add_rule(manifest, scope_rule(base + "-recursive", variables, {"/**"}));
}

void add_group(PermissionManifest& manifest, std::string identifier,
               std::vector<std::string> members) {
  // The key is a separate copy because the identifier itself is moved into the group. A group
  // already stored under the same identifier is replaced.
  std::string key = identifier;
  manifest.groups.insert_or_assign(
      std::move(key),
      PermissionGroup{
          .identifier = std::move(identifier), .description = {}, .members = std::move(members)});
}

// Each folder scope paired with the metadata, read and write command sets.
void add_scope_groups(PermissionManifest& manifest, std::string_view scope_key) {
  const std::string key(scope_key);
  const std::string allow = "allow-" + key;
  const std::string scope = "scope-" + key;
  add_group(manifest, allow + "-meta", {"read-meta", scope + "-index"});
  add_group(manifest, allow + "-meta-recursive", {"read-meta", scope + "-recursive"});
  add_group(manifest, allow + "-read", {"read-all", scope});
  add_group(manifest, allow + "-read-recursive", {"read-all", scope + "-recursive"});
  add_group(manifest, allow + "-write", {"write-all", scope});
  add_group(manifest, allow + "-write-recursive", {"write-all", scope + "-recursive"});
}

// The views point at string literals, so they stay valid after the vector is returned.
std::vector<std::string_view> scope_keys() {
  std::vector<std::string_view> keys{"app"};
  keys.insert(keys.end(), std::begin(folder_keys), std::end(folder_keys));
  return keys;
}

}  // namespace

void add_file_system_manifest(ManifestTable& table) {
  constexpr std::string_view default_members[] = {
      "create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"};
  PermissionManifest manifest;
  // The default group is held apart from the named groups. Its member "deny-default" is itself a
  // group, added at the end of this function.
  manifest.default_group = default_group_of(default_members);
  add_command_rules(manifest);
  add_multi_command_rules(manifest);
  add_empty_rules(manifest);
  // Groups name their members by text alone, so it does not matter that rules and groups are added
  // in turns.
  for (std::string_view scope_key : scope_keys()) {
    add_scope_rules(manifest, scope_key);
    add_scope_groups(manifest, scope_key);
  }
  add_group(manifest, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  table.insert_or_assign("fs", std::move(manifest));
}

}  // namespace scrivan::config::detail

// The manifests of the facilities the application adds, and of the unused key "log". Only
// "dialog" departs from the allow/deny pair per command.
#include "facility_commands.hpp"
#include "manifest_parts.hpp"

namespace scrivan::config::detail {
namespace {

// Commands are spelled with underscores, permissions with hyphens after an "allow-" prefix:
// is_enabled here is allow-is-enabled in the default group below.
constexpr std::string_view autostart_commands[] = {"disable", "enable", "is_enabled"};
constexpr std::string_view autostart_default[] = {"allow-enable", "allow-disable",
                                                  "allow-is-enabled"};
constexpr std::string_view global_shortcut_commands[] = {
    "is_registered", "register", "register_all", "unregister", "unregister_all"};
constexpr std::string_view log_commands[] = {"log"};
constexpr std::string_view log_default[] = {"allow-log"};
// Names all sixteen entries of notification_commands. The two lists are written separately, so a
// command added to the shared one does not join this group by itself.
constexpr std::string_view notification_default[] = {"allow-is-permission-granted",
                                                     "allow-request-permission",
                                                     "allow-notify",
                                                     "allow-register-action-types",
                                                     "allow-register-listener",
                                                     "allow-cancel",
                                                     "allow-get-pending",
                                                     "allow-remove-active",
                                                     "allow-get-active",
                                                     "allow-check-permissions",
                                                     "allow-show",
                                                     "allow-batch",
                                                     "allow-list-channels",
                                                     "allow-delete-channel",
                                                     "allow-create-channel",
                                                     "allow-permission-state"};
constexpr std::string_view shell_commands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// One of five commands: execute, kill, spawn and stdin_write have no place in the default group.
constexpr std::string_view shell_default[] = {"allow-open"};
// Leaves out execute, the fourth entry of sql_commands.
constexpr std::string_view sql_default[] = {"allow-close", "allow-load", "allow-select"};
constexpr std::string_view store_default[] = {
    "allow-load",    "allow-get-store", "allow-set",    "allow-get",  "allow-has",
    "allow-delete",  "allow-clear",     "allow-reset",  "allow-keys", "allow-values",
    "allow-entries", "allow-length",    "allow-reload", "allow-save"};
constexpr std::string_view updater_default[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};
// The alias identifiers from add_dialog_aliases are not listed, since allow-message already names
// the command behind them.
constexpr std::string_view dialog_default[] = {"allow-message", "allow-save", "allow-open"};

// Each row holds the manifest key, the command list and the default group. The empty braces give
// "global-shortcut" an empty default group, so its commands have to be allowed one by one.
constexpr CommandFacility added_facilities[] = {
    {"autostart", autostart_commands, autostart_default},
    {"dialog", dialog_commands, dialog_default},
    {"global-shortcut", global_shortcut_commands, {}},
    {"log", log_commands, log_default},
    {"notification", notification_commands, notification_default},
    {"shell", shell_commands, shell_default},
    {"sql", sql_commands, sql_default},
    {"store", store_commands, store_default},
    {"updater", updater_commands, updater_default},
};

// "ask" and "confirm" are identifiers only: both name the command "message".
void add_dialog_aliases(PermissionManifest& dialog) {
  // Adds four rules: allow-ask, deny-ask, allow-confirm and deny-confirm. As each one names
  // "message", deny-ask covers the plain message command too, not just questions.
  for (const char* alias : {"ask", "confirm"}) {
    add_rule(dialog, allow_rule(std::string("allow-") + alias, {"message"}));
    add_rule(dialog, deny_rule(std::string("deny-") + alias, {"message"}));
  }
}

}  // namespace

void add_added_manifests(ManifestTable& table) {
  for (const CommandFacility& facility : added_facilities) {
    PermissionManifest manifest = command_manifest(facility);
    // The aliases have to go in before the manifest is moved into the table below.
    if (facility.key == "dialog")
      add_dialog_aliases(manifest);
    // A manifest already stored under the key is replaced, so running this twice leaves one entry
    // per facility.
    table.insert_or_assign(std::string(facility.key), std::move(manifest));
  }
}

}  // namespace scrivan::config::detail

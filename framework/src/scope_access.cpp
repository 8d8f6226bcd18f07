/*
 * Gathers the allow and deny entries that apply to one command call, and gives access to the
 * application's page file scope. The facility's global scope comes first, followed by the scopes
 * of the call's grants in their order.
 */
#include "framework/scope_access.hpp"

#include "app_core.hpp"

namespace scrivan::framework {
namespace {

void append(CommandScope& scope, const config::ScopeGrant& grant) {
  scope.allow.insert(scope.allow.end(), grant.allow.begin(), grant.allow.end());
  scope.deny.insert(scope.deny.end(), grant.deny.begin(), grant.deny.end());
}

}  // namespace

CommandScope command_scope(const CommandCall& call, std::string_view facility_key) {
  const auto& table = call.application().core().context().command_authority.table();
  CommandScope scope;
  if (const auto global = table.global_scopes.find(facility_key);
      global != table.global_scopes.end())
    append(scope, global->second);
  // Grants without a scope id, or with one the table does not hold, add nothing.
  for (const auto& grant : call.grants()) {
    if (!grant.scope_id)
      continue;
    if (const auto found = table.command_scopes.find(*grant.scope_id);
        found != table.command_scopes.end())
      append(scope, found->second);
  }
  return scope;
}

// Null when the application has no FileAccessFacility state.
PageFileScope* page_file_scope(const ApplicationHandle& app) {
  auto facility = try_shared_state<FileAccessFacility>(app);
  return facility ? &facility->scope() : nullptr;
}

}  // namespace scrivan::framework

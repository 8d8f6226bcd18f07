// The command authority: answers, for every facility command a page invokes, which grants admit
// the caller. Built once at start-up from the manifests and the grant table.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

#include "configuration/permissions.hpp"

namespace scrivan::config {

// A facility's cache of the typed scope objects it derives from one command scope on first use.
struct ScopeStore {
  std::map<std::type_index, std::any> typed_scopes;
};

// The grants of `table` that admit the caller, in table order, or nothing when the call is
// refused. They refer into `table`. Pure: the caller provides any locking.
std::optional<AdmittedGrants> match_command_grants(const CommandGrantTable& table,
                                                   std::string_view command,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const PageOrigin& caller);

class CommandAuthority {
 public:
  // Both are moved in whole; an empty scope store is made for every command scope.
  CommandAuthority(ManifestTable manifests, CommandGrantTable table);

  CommandAuthority(CommandAuthority&&) noexcept = default;
  CommandAuthority& operator=(CommandAuthority&&) noexcept = default;

  // Holds the authority's lock for the lookup; the grants leave it as references into the
  // table, which is never written after construction and stays valid as long as the authority
  // (a move keeps it). Safe to call from any thread.
  std::optional<AdmittedGrants> resolve_command_access(std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const PageOrigin& caller) const;

  const ManifestTable& manifests() const { return manifests_; }
  const CommandGrantTable& table() const { return table_; }
  std::size_t scope_store_count() const;

 private:
  ManifestTable manifests_;
  CommandGrantTable table_;
  std::map<std::uint64_t, ScopeStore> scope_stores_;
  // Guards scope_stores_; the tables are never written after construction.
  std::unique_ptr<std::mutex> lock_;
};

// Builds the manifest table, the allowed commands, the single empty "fs" global scope and the
// authority over them. The fixed pattern texts always compile; should one not, this throws
// std::runtime_error with the compile error, which ends the context build abnormally.
CommandAuthority build_command_authority();

}  // namespace scrivan::config

/*
 * Decides whether a page in a given window and webview may run a command, and which grants let it.
 * build_command_authority assembles manifests and a grant table once; each query then takes the
 * lock and goes through match_command_grants, which looks for a denial first and then collects the
 * grants whose origin and label both fit. The result holds pointers into the table, not copies, so
 * it must not outlive the authority it came from.
 */
#include "configuration/command_authority.hpp"

#include <algorithm>
#include <stdexcept>

#include "configuration/command_grant_table.hpp"
#include "configuration/manifests.hpp"

namespace scrivan::config {
namespace {

bool origin_matches(const CallerOrigin& origin, const PageOrigin& caller) {
  if (std::holds_alternative<LocalPages>(origin)) {
    return std::holds_alternative<LocalPage>(caller);
  }
  const auto* remote_page = std::get_if<RemotePage>(&caller);
  return remote_page != nullptr &&
         std::get<RemotePages>(origin).pattern.accepts(remote_page->address);
}

bool any_glob_matches(const std::vector<LabelGlob>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [label](const LabelGlob& glob) { return glob.matches(label); });
}

bool label_matches(const CommandGrant& grant, std::string_view window_label,
                   std::string_view webview_label) {
  // One matching glob of either kind is enough. An empty list matches nothing, so grants without
  // webview globs are decided by the window label.
  return any_glob_matches(grant.webview_globs, webview_label) ||
         any_glob_matches(grant.window_globs, window_label);
}

// Denials are decided by origin alone.
bool is_denied(const CommandGrantTable& table, std::string_view command, const PageOrigin& caller) {
  if (table.denied_commands.empty())
    return false;
  const auto denied = table.denied_commands.find(command);
  if (denied == table.denied_commands.end())
    return false;
  return std::ranges::any_of(denied->second, [&caller](const CommandGrant& grant) {
    return origin_matches(grant.origin, caller);
  });
}

}  // namespace

void AdmittedGrants::push_back(const CommandGrant& grant) {
  if (size_ < held_capacity) {
    held_[size_++] = &grant;
    return;
  }
  // When the inline array is full, the next grant first copies the held pointers to the vector.
  // From then on the vector holds the complete sequence, so readers always get one contiguous run.
  if (size_ == held_capacity)
    spilled_.assign(held_.begin(), held_.end());
  spilled_.push_back(&grant);
  ++size_;
}

const CommandGrant* const* AdmittedGrants::pointers_data() const {
  return size_ <= held_capacity ? held_.data() : spilled_.data();
}

std::optional<AdmittedGrants> match_command_grants(const CommandGrantTable& table,
                                                   std::string_view command,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const PageOrigin& caller) {
  // A denial wins over any number of grants. Denied, unknown and unmatched commands all return
  // nullopt, so callers cannot tell them apart.
  if (is_denied(table, command, caller))
    return std::nullopt;
  const auto allowed = table.allowed_commands.find(command);
  if (allowed == table.allowed_commands.end())
    return std::nullopt;
  AdmittedGrants retained;
  // For "plugin:dialog|message" called by a local page in "main", the local grant is kept and the
  // remote one dropped, leaving one.
  for (const CommandGrant& grant : allowed->second) {
    if (origin_matches(grant.origin, caller) && label_matches(grant, window_label, webview_label)) {
      retained.push_back(grant);
    }
  }
  if (retained.empty())
    return std::nullopt;
  return retained;
}

CommandAuthority::CommandAuthority(ManifestTable manifests, CommandGrantTable table)
    : manifests_(std::move(manifests)),
      table_(std::move(table)),
      lock_(std::make_unique<std::mutex>()) {
  // Reads the member table_, as the parameter has been moved from by now.
  for (const auto& [scope_id, scope] : table_.command_scopes)
    scope_stores_.try_emplace(scope_id);
}

std::optional<AdmittedGrants> CommandAuthority::resolve_command_access(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const PageOrigin& caller) const {
  const std::lock_guard guard(*lock_);
  return match_command_grants(table_, command, window_label, webview_label, caller);
}

std::size_t CommandAuthority::scope_store_count() const {
  const std::lock_guard guard(*lock_);
  return scope_stores_.size();
}

CommandAuthority build_command_authority() {
  ManifestTable manifests = build_permission_manifests();
  std::expected<CommandGrantMap, std::string> allowed = build_allowed_commands();
  // A glob or pattern that fails to compile ends the construction with its error text.
  if (!allowed)
    throw std::runtime_error(allowed.error());
  CommandGrantTable table;
  table.allowed_commands = std::move(*allowed);
  table.global_scopes.insert_or_assign("fs", ScopeGrant{});
  table.app_commands_checked = false;
  return CommandAuthority(std::move(manifests), std::move(table));
}

}  // namespace scrivan::config

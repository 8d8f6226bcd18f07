// The permission data: facility manifests, the command grant table and the types a grant is made
// of. Everything here is built once at start-up and never changed afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/parsed_url.hpp"

namespace scrivan::url {
class UrlPattern;
}

namespace scrivan::config {

// A tagged scope value. Maps are ordered by key; integers and floats stay distinct kinds.
struct ScopeDatum {
  using List = std::vector<ScopeDatum>;
  using Map = std::map<std::string, ScopeDatum, std::less<>>;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> value;

  friend bool operator==(const ScopeDatum&, const ScopeDatum&) = default;
};

// The JSON form keeps the kind of every value; a float that is not finite has no JSON form.
std::expected<nlohmann::json, std::string> scope_datum_to_json(const ScopeDatum& datum);

struct ScopeGrant {
  std::vector<ScopeDatum> allow;
  std::vector<ScopeDatum> deny;

  friend bool operator==(const ScopeGrant&, const ScopeGrant&) = default;
};

struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<ScopeDatum>> scope_allow;
  std::optional<std::vector<ScopeDatum>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;

  friend bool operator==(const PermissionRule&, const PermissionRule&) = default;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // A bare identifier names a rule or group of the same manifest; "key:identifier" one of another.
  std::vector<std::string> members;

  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionRule, std::less<>> rules;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Facility key ("fs", "core:window", ...) to its manifest.
using ManifestTable = std::map<std::string, PermissionManifest, std::less<>>;

// A glob over window and web view labels: "*", "?" and bracketed sets, matched case-sensitively
// against the whole label.
class LabelGlob {
 public:
  static std::expected<LabelGlob, std::string> compile(std::string_view text);

  // Allocates nothing for labels of ordinary length.
  bool matches(std::string_view label) const {
    return literal_ ? label == text_ : matches_wildcards(label);
  }
  const std::string& text() const { return text_; }

 private:
  LabelGlob(std::string text, bool literal) : text_(std::move(text)), literal_(literal) {}
  bool matches_wildcards(std::string_view label) const;
  std::string text_;
  // No wildcard, set or escape: the label must equal the text.
  bool literal_;
};

// A URL pattern that a remote page's address must match. The compiled pattern is immutable and
// shared by every copy, so copying a grant never recompiles it.
class RemoteOriginPattern {
 public:
  // Empty search and hash become "*", an empty or "/" pathname becomes "*".
  static std::expected<RemoteOriginPattern, std::string> compile(std::string_view text);

  // A test that errs counts as no match.
  bool accepts(const url::ParsedUrl& address) const;
  const std::string& text() const { return text_; }
  const std::shared_ptr<const url::UrlPattern>& compiled() const { return compiled_; }

 private:
  RemoteOriginPattern(std::string text, std::shared_ptr<const url::UrlPattern> compiled)
      : text_(std::move(text)), compiled_(std::move(compiled)) {}
  std::string text_;
  std::shared_ptr<const url::UrlPattern> compiled_;
};

// Which pages a grant admits.
struct LocalPages {};
struct RemotePages {
  RemoteOriginPattern pattern;
};
using CallerOrigin = std::variant<LocalPages, RemotePages>;

// Where a calling page comes from: the application's own pages (or the front-end location's
// origin), or anywhere else, with the page's full address.
struct LocalPage {};
struct RemotePage {
  url::ParsedUrl address;
};
using PageOrigin = std::variant<LocalPage, RemotePage>;

struct CommandGrant {
  CallerOrigin origin;
  std::vector<LabelGlob> window_globs;
  std::vector<LabelGlob> webview_globs;
  std::optional<std::uint64_t> scope_id;
};

// The grants that admitted one call: references into the authority's table, which nothing
// changes after start-up and which lives as long as the authority. Up to four are held in
// place (no name of the program's table has more), so a check allocates nothing.
class AdmittedGrants {
 public:
  class Iterator {
   public:
    using value_type = CommandGrant;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(const CommandGrant* const* at) : at_(at) {}
    const CommandGrant& operator*() const { return **at_; }
    const CommandGrant* operator->() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const CommandGrant* const* at_ = nullptr;
  };

  void push_back(const CommandGrant& grant);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const CommandGrant& operator[](std::size_t index) const { return *pointers()[index]; }
  Iterator begin() const { return Iterator(pointers().data()); }
  Iterator end() const { return Iterator(pointers().data() + size_); }

 private:
  static constexpr std::size_t held_capacity = 4;
  const CommandGrant* const* pointers_data() const;
  std::span<const CommandGrant* const> pointers() const { return {pointers_data(), size_}; }

  std::array<const CommandGrant*, held_capacity> held_{};
  // All of them, once there are more than fit in place.
  std::vector<const CommandGrant*> spilled_;
  std::size_t size_ = 0;
};

// Full command name ("plugin:dialog|open") to the grants of that name, in table order.
using CommandGrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandGrantTable {
  CommandGrantMap allowed_commands;
  CommandGrantMap denied_commands;
  std::map<std::uint64_t, ScopeGrant> command_scopes;
  std::map<std::string, ScopeGrant, std::less<>> global_scopes;
  // False: names without the "plugin:" prefix are admitted whatever the table says.
  bool app_commands_checked = false;
};

}  // namespace scrivan::config

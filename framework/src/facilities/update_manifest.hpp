// The release manifest: which version is offered, with its notes, date and packages.
//
// { "version": "1.2.0", "notes": "...", "pub_date": "2026-12-20T10:00:00Z",
//   "platforms": { "linux-x86_64": { "url": "https://...", "signature": "<Base64 .minisig>" } } }
// A single-platform manifest carries "url" and "signature" at the top level instead.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "configuration/semantic_version.hpp"
#include "framework/result.hpp"

namespace scrivan::framework::detail {

struct PackageLocation {
  std::string url;
  std::string signature;  // Base64 of the package's minisign signature file
};

struct ReleaseManifest {
  config::SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // RFC 3339, in UTC
  std::map<std::string, PackageLocation, std::less<>> platforms;
  std::optional<PackageLocation> single_package;
  Json raw;  // the manifest as received
};

// What the manifest is checked for: this system's platform and the running version.
struct UpdateTarget {
  std::string os = "linux";
  std::string arch;  // "x86_64", "aarch64", "i686", "armv7"
  // Replaces both the platform key "<os>-<arch>" and {{target}} in endpoints.
  std::optional<std::string> custom_target;
  std::string platform_key() const;
  std::string target_text() const;
};

// The architecture this program was built for, in the manifest's spelling.
std::string build_architecture();

// An error means the manifest is unusable (the next endpoint is tried).
Result<ReleaseManifest> parse_release_manifest(const Json& manifest);

// The package for the platform key; its absence is an error for the page.
Result<PackageLocation> package_for(const ReleaseManifest& manifest, std::string_view platform_key);

// Newer versions are updates; with downgrades allowed, any other version is.
bool offers_update(const config::SemanticVersion& current, const config::SemanticVersion& offered,
                   bool allow_downgrades);

// Puts the current version, target and architecture in place of {{current_version}},
// {{target}} and {{arch}}.
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            const UpdateTarget& target);

// RFC 3339 date-time to the same instant in UTC ("...Z"), fractional seconds kept.
std::optional<std::string> normalized_rfc3339(std::string_view text);

}  // namespace scrivan::framework::detail

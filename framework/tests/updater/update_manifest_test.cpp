/*
 * Checks the rules that turn a release manifest into an update offer. JSON goes through
 * parse_release_manifest, and the resulting manifest goes to package_for, which picks the package
 * for one platform key. The other tests call the helpers around that path directly: date
 * normalisation, version comparison, endpoint expansion and the build's own version and
 * architecture. The tests share no state and use no network, so they can run in any order.
 */
#include "facilities/update_manifest.hpp"

#include <gtest/gtest.h>

#include "configuration/app_context.hpp"

namespace scrivan::framework::detail {
namespace {

// Callers must pass a text that parses, because the value is dereferenced right after the check;
// the check prints the text so that a mistyped literal can be found.
config::SemanticVersion version(std::string_view text) {
  auto parsed = config::parse_semantic_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return *parsed;
}

// The two entries differ in both url and signature, so a lookup that takes the wrong one shows up.
// Each call parses afresh, which gives the tests an untouched copy to compare with.
Json platforms_manifest() {
  return Json::parse(R"({
    "version": "1.2.0", "notes": "Faster letters", "pub_date": "2026-12-20T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://h/p-x86_64.tar.gz", "signature": "c2ln"},
      "linux-aarch64": {"url": "https://h/p-aarch64.tar.gz", "signature": "c2lnMg=="}
    }})");
}

TEST(UpdateManifestTest, PlatformsManifestGivesVersionNotesDateAndPackages) {
  auto manifest = parse_release_manifest(platforms_manifest());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version, version("1.2.0"));
  EXPECT_EQ(manifest->notes, "Faster letters");
  EXPECT_EQ(manifest->date, "2026-12-20T10:00:00Z");
  // The manifest keeps the whole JSON unchanged beside the parsed fields, with the date still as
  // the server wrote it.
  EXPECT_EQ(manifest->raw, platforms_manifest());
  auto package = package_for(*manifest, "linux-aarch64");
  ASSERT_TRUE(package.has_value());
  EXPECT_EQ(package->url, "https://h/p-aarch64.tar.gz");
  EXPECT_EQ(package->signature, "c2lnMg==");
}

TEST(UpdateManifestTest, MissingPlatformHasTheExactText) {
  // Parsing succeeds here: a platform that is absent becomes an error only when package_for asks
  // for it.
  auto manifest = parse_release_manifest(platforms_manifest());
  ASSERT_TRUE(manifest.has_value());
  auto package = package_for(*manifest, "linux-i686");
  ASSERT_FALSE(package.has_value());
  EXPECT_EQ(package.error(),
            "the platform `linux-i686` was not found on the response `platforms` object");
}

TEST(UpdateManifestTest, SinglePlatformManifestServesEveryPlatformKey) {
  // Without a `platforms` object the top-level url and signature are the package. The version may
  // come from `name`, and its leading v is dropped: v2.0.0-beta.1 gives 2.0.0-beta.1.
  auto manifest = parse_release_manifest(
      Json::parse(R"({"name": "v2.0.0-beta.1", "url": "https://h/p.tar.gz", "signature": "s"})"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version, version("2.0.0-beta.1"));
  EXPECT_FALSE(manifest->notes.has_value());
  EXPECT_FALSE(manifest->date.has_value());
  // The key is not matched against anything in this form, so even an unknown one gets the package.
  for (const auto* key : {"linux-x86_64", "anything"}) {
    auto package = package_for(*manifest, key);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->url, "https://h/p.tar.gz");
  }
}

TEST(UpdateManifestTest, UnusableManifestsAreErrors) {
  // Each text breaks one rule: the root must be an object, the version must be a text with three
  // parts and no leading zero, url and signature must both be present, and notes and date must be
  // well formed when given. Entries under `platforms` are checked during parsing too, so one bad
  // entry fails the manifest before any platform is looked up.
  const char* cases[] = {
      R"([1, 2])",
      R"({"url": "u", "signature": "s"})",
      R"({"version": "1.2", "url": "u", "signature": "s"})",
      R"({"version": "01.2.0", "url": "u", "signature": "s"})",
      R"({"version": 3, "url": "u", "signature": "s"})",
      R"({"version": "1.2.0"})",
      R"({"version": "1.2.0", "url": "u"})",
      R"({"version": "1.2.0", "url": "u", "signature": 5})",
      R"({"version": "1.2.0", "notes": 5, "url": "u", "signature": "s"})",
      R"({"version": "1.2.0", "pub_date": "yesterday", "url": "u", "signature": "s"})",
      R"({"version": "1.2.0", "platforms": []})",
      R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
      R"({"version": "1.2.0", "platforms": {"linux-x86_64": "u"}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto manifest = parse_release_manifest(Json::parse(text));
    ASSERT_FALSE(manifest.has_value());
    EXPECT_TRUE(manifest.error().starts_with("the release manifest")) << manifest.error();
  }
}

TEST(UpdateManifestTest, PublicationDatesAreRenderedInUtc) {
  // An offset is subtracted to reach UTC, and the carry can cross a day, month or year: 23:30 at
  // -01:00 on 31 December becomes 00:30 on 1 January 2027, and 00:10 at +00:30 on 1 March 2024
  // becomes 23:40 on 29 February, a leap day. Fractions are kept, and lower-case t and z or a
  // space are rewritten.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-20T10:00:00Z", "2026-12-20T10:00:00Z"},
      {"2026-12-20t10:00:00.250z", "2026-12-20T10:00:00.250Z"},
      {"2026-12-20T10:00:00+02:00", "2026-12-20T08:00:00Z"},
      {"2026-12-31T23:30:00-01:00", "2027-01-01T00:30:00Z"},
      {"2024-03-01T00:10:00+00:30", "2024-02-29T23:40:00Z"},
      {"2026-12-20 10:00:00Z", "2026-12-20T10:00:00Z"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(normalized_rfc3339(text), expected) << text;
  // Refused in turn: no time, month 13, 29 February outside a leap year, no offset, a one-digit
  // offset hour, hour 24, and a point with no digits after it.
  for (const char* bad :
       {"2026-12-20", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2026-12-20T10:00:00",
        "2026-12-20T10:00:00+2:00", "2026-12-20T24:00:00Z", "2026-12-20T10:00:00.Z"})
    EXPECT_FALSE(normalized_rfc3339(bad).has_value()) << bad;
}

TEST(UpdateManifestTest, OnlyNewerVersionsAreUpdatesUnlessDowngradesAreAllowed) {
  // `update` is the answer expected with downgrades off, `with_downgrades` the one with them on.
  struct Case {
    const char* current;
    const char* offered;
    bool update;
    bool with_downgrades;
  };
  // Allowing downgrades adds older versions but not equal ones, so rc.6 against rc.6 is false in
  // both columns.
  const Case cases[] = {
      {"1.0.0-rc.6", "1.0.0", true, true},  // the release orders after its pre-releases
      {"1.0.0-rc.6", "1.0.0-rc.7", true, true},
      {"1.0.0-rc.6", "1.0.0-rc.10", true, true},  // numeric identifiers compare as numbers
      {"1.0.0-rc.6", "1.0.0-rc.6", false, false},
      {"1.0.0-rc.6", "1.0.0-rc.6+build.2", false, false},  // build metadata has no precedence
      {"1.0.0-rc.6", "1.0.0-rc.5", false, true},
      {"1.0.0-rc.6", "1.0.0-beta.9", false, true},
      {"1.0.0-rc.6", "0.9.9", false, true},
      {"1.0.0", "1.0.1", true, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.current) + " -> " + item.offered);
    EXPECT_EQ(offers_update(version(item.current), version(item.offered), false), item.update);
    EXPECT_EQ(offers_update(version(item.current), version(item.offered), true),
              item.with_downgrades);
  }
}

TEST(UpdateManifestTest, EndpointFieldsAreFilledIn) {
  UpdateTarget target;
  // With only arch set, `{{target}}` becomes plain linux while the platform key joins both parts
  // as linux-x86_64.
  target.arch = "x86_64";
  EXPECT_EQ(target.platform_key(), "linux-x86_64");
  EXPECT_EQ(
      expand_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}",
                      "1.0.0-rc.6", target),
      "https://h/linux/x86_64/1.0.0-rc.6?v=1.0.0-rc.6");
  // A custom target replaces both the platform key and the `{{target}}` text; arch is no longer
  // added to either.
  target.custom_target = "linux-x86_64-portable";
  EXPECT_EQ(target.platform_key(), "linux-x86_64-portable");
  EXPECT_EQ(expand_endpoint("https://h/{{target}}.json", "1.0.0", target),
            "https://h/linux-x86_64-portable.json");
  EXPECT_EQ(expand_endpoint("https://h/latest.json", "1.0.0", target), "https://h/latest.json");
}

TEST(UpdateManifestTest, InstallFolderIsNamedAfterThePackageIdentity) {
  // The version in the app context, written back as text, must equal the build's package version
  // macro, so parsing and formatting may lose nothing. Empty page assets are enough for this.
  const auto context = config::build_app_context(config::EmbeddedPageAssets{});
  EXPECT_EQ(config::format_semantic_version(context.package_identity.version),
            SCRIVAN_PACKAGE_VERSION);
  EXPECT_EQ(build_architecture().empty(), false);
}

}  // namespace
}  // namespace scrivan::framework::detail

/*
 * Checks the application context that build_app_context produces against literal expectations and
 * the build values. Most tests read one shared context, built once per suite without page assets.
 * The policy tests split the content security policy into directives and sources and check it from
 * several sides: counts, exact text, source form and placement. The last two tests build contexts
 * of their own, to check that assets are taken in and that repeated builds agree.
 */
#include "configuration/app_context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/build_values.hpp"

namespace scrivan::config {
namespace {

namespace bv = build_values;

class AppContextTest : public testing::Test {
 protected:
  // The derived policy fixture inherits this pair, and the test framework runs it once for each
  // suite. The context is therefore built afresh for the second suite, after the first has reset
  // it. Tests get const access, so they cannot disturb one another through it.
  static void SetUpTestSuite() { context_ = std::make_unique<AppContext>(build_app_context({})); }
  static void TearDownTestSuite() { context_.reset(); }

  static const AppContext& context() { return *context_; }
  static const AppConfiguration& configuration() { return context_->configuration; }
  // Calling front() needs at least one window. The window count itself is asserted in
  // OneMainWindowWithItsSizesAndReliedOnDefaults.
  static const WindowSettings& main_window() {
    return context_->configuration.app_section.windows.front();
  }
  // The origin value has no trailing slash, whereas the address of a root page ends in one.
  static std::string service_root() { return std::string(bv::service_origin) + "/"; }

 private:
  static inline std::unique_ptr<AppContext> context_;
};

TEST_F(AppContextTest, TopLevelTexts) {
  EXPECT_EQ(configuration().display_name, "Scrivan");
  EXPECT_FALSE(configuration().executable_name.has_value());
  EXPECT_EQ(configuration().version_text, "1.0.0-rc.6");
  EXPECT_EQ(configuration().identifier, bv::identifier);
  // The fixed length notices a changed build value, which the comparison above would follow
  // without failing.
  EXPECT_EQ(configuration().identifier.size(), 22u);
}

TEST_F(AppContextTest, OneMainWindowWithItsSizesAndReliedOnDefaults) {
  // An assertion rather than an expectation: the lines below read the first window, so the test
  // must stop if there is none.
  ASSERT_EQ(configuration().app_section.windows.size(), 1u);
  const WindowSettings& window = main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Scrivan");
  EXPECT_EQ(window.width, 1280.0);
  EXPECT_EQ(window.height, 800.0);
  EXPECT_EQ(window.min_width, 1024.0);
  EXPECT_EQ(window.min_height, 600.0);
  // No maximum is set, which is different from a maximum of zero, so the absence of a value is
  // what is checked.
  EXPECT_FALSE(window.max_width.has_value());
  EXPECT_FALSE(window.max_height.has_value());
  EXPECT_TRUE(window.created_at_start);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.decorated);
  EXPECT_FALSE(window.centred);
  EXPECT_TRUE(window.drag_drop_enabled);
}

// The window's url is "index.html", yet it has to resolve to the bare root. The search for the
// file name and the comparison with the frontend location confirm the same result independently of
// service_root().
TEST_F(AppContextTest, MainWindowShowsTheServiceRootNotAnIndexPage) {
  const auto shown = resolve_window_url(main_window(), configuration().build_settings);
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_EQ(shown->href(), service_root());
  EXPECT_EQ(shown->pathname(), "/");
  EXPECT_EQ(shown->href().find("index.html"), std::string::npos);
  EXPECT_EQ(*shown, configuration().build_settings.frontend_location);
}

TEST_F(AppContextTest, OtherWindowPagesAreJoinedToTheServiceRoot) {
  struct Case {
    std::string page;
    std::string expected;
  };
  // The cases cover a plain name, a path with a query, a leading slash that must not be doubled,
  // and an absolute address that must come through untouched.
  const std::vector<Case> cases = {
      {"letters.html", service_root() + "letters.html"},
      {"review/letter.html?id=7", service_root() + "review/letter.html?id=7"},
      {"/contact", service_root() + "contact"},
      {"https://other.scrivan.example/x", "https://other.scrivan.example/x"},
  };
  for (const auto& [page, expected] : cases) {
    // A copy of the main window is changed, so the shared context keeps its own url.
    WindowSettings window = main_window();
    window.url = page;
    const auto shown = resolve_window_url(window, configuration().build_settings);
    ASSERT_TRUE(shown.has_value()) << page << ": " << shown.error();
    EXPECT_EQ(shown->href(), expected) << page;
  }
}

TEST_F(AppContextTest, BuildSettingsHoldTheParsedUrls) {
  const BuildSettings& build = configuration().build_settings;
  EXPECT_EQ(build.development_url.href(), "http://localhost:3000/");
  EXPECT_EQ(build.frontend_location.scheme(), "https");
  // An origin is scheme, host and any non-default port, without a path, so it is compared with the
  // value that has no trailing slash.
  EXPECT_EQ(build.frontend_location.origin(), bv::service_origin);
  EXPECT_EQ(build.frontend_location.pathname(), "/");
}

TEST_F(AppContextTest, PluginSettingsHoldExactlyUpdaterAndSql) {
  const PluginSettings& plugins = configuration().plugin_settings;
  // The exact size together with the two lookups rules out any further plugin.
  ASSERT_EQ(plugins.size(), 2u);
  ASSERT_TRUE(plugins.contains("updater"));
  ASSERT_TRUE(plugins.contains("sql"));
  const nlohmann::json& updater = plugins.at("updater");
  ASSERT_TRUE(updater.is_object());
  // Only the shape of the updater settings is checked here; the endpoint and the key have tests of
  // their own.
  EXPECT_EQ(updater.size(), 2u);
  ASSERT_TRUE(updater.contains("endpoints"));
  ASSERT_TRUE(updater.contains("pubkey"));
  EXPECT_EQ(plugins.at("sql"), nlohmann::json::parse(R"({"preload": ["sqlite:letters.db"]})"));
}

TEST_F(AppContextTest, UpdaterHasOneEndpointOnTheStorageHost) {
  const nlohmann::json& endpoints = configuration().plugin_settings.at("updater").at("endpoints");
  ASSERT_TRUE(endpoints.is_array());
  ASSERT_EQ(endpoints.size(), 1u);
  // Parsing the endpoint allows each part to be checked alone, including that it has neither a
  // query nor a fragment.
  const auto endpoint = url::parse_absolute_url(endpoints[0].get<std::string>());
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
  EXPECT_EQ(endpoint->scheme(), "https");
  EXPECT_EQ(endpoint->origin(), std::string("https://") + bv::storage_host);
  EXPECT_EQ(endpoint->pathname(), "/storage/v1/object/public/desktop-releases/latest.json");
  EXPECT_EQ(endpoint->search(), "");
  EXPECT_EQ(endpoint->hash(), "");
}

// Each character adds six bits, and a byte is taken out as soon as eight are waiting. For "TW" the
// values 19 and 22 make 19 * 64 + 22 = 1238 with 12 bits held; shifting right by 4 gives 77, "M",
// and 4 bits remain.
std::string decode_base64(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string decoded;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto value = kAlphabet.find(c);
    // Decoding ends at the first character outside the alphabet, whatever it is, and the bits
    // still waiting are dropped.
    if (value == std::string_view::npos) {
      break;  // padding
    }
    // The buffer is not cleared between bytes. Old bits move up and fall off the unsigned value,
    // and the 0xFF mask hides those still present.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded += static_cast<char>((buffer >> bits) & 0xFFu);
    }
  }
  return decoded;
}

TEST_F(AppContextTest, UpdaterKeyIsABase64MinisignPublicKeyFile) {
  const auto pubkey = configuration().plugin_settings.at("updater").at("pubkey").get<std::string>();
  EXPECT_EQ(pubkey, bv::update_pubkey);
  EXPECT_EQ(pubkey.size(), 152u);
  // Checking the alphabet first matters because decode_base64 stops quietly at a foreign character
  // and would return a shortened text.
  EXPECT_TRUE(std::regex_match(pubkey, std::regex("[A-Za-z0-9+/]+=*")));
  // A comment line, then the key: Base64 of "Ed", an 8-byte key id and 32 key bytes.
  const std::string file = decode_base64(pubkey);
  // The key line has 56 characters, "RW" and 54 more. At six bits each they hold 42 bytes, which
  // is 2 + 8 + 32, so no padding is needed. The bytes of "Ed" fix the first two characters as
  // "RW".
  EXPECT_TRUE(
      std::regex_match(file, std::regex("untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]{54}\n")))
      << file;
}

// There is at least one part in the result: an empty text gives one empty string, and two
// separators in a row give an empty part between them. The separator must not be empty, or the
// start position would not advance.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    // When no separator is left, end is npos and the computed length is far too large; substr cuts
    // it to the rest of the text.
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + separator.size();
  }
}

class ContentSecurityPolicyTest : public AppContextTest {
 protected:
  // Each inner list holds the directive's name at index 0 and its sources from index 1 on.
  static std::vector<std::vector<std::string>> directives() {
    std::vector<std::vector<std::string>> result;
    const auto& policy = configuration().app_section.security_settings.content_security_policy;
    // The string made by value_or is gone once the loop's range has been set up. That works
    // because split returns owned strings and not views into its input.
    for (const auto& directive : split(policy.value_or(""), "; ")) {
      result.push_back(split(directive, " "));
    }
    return result;
  }
};

TEST_F(ContentSecurityPolicyTest, HasSixteenDirectivesInOrderWithTheirSourceCounts) {
  struct Expected {
    std::string name;
    std::size_t sources;
  };
  // The numbers count sources without the directive's name. For report-uri the one "source" is its
  // path.
  const std::vector<Expected> expected = {
      {"default-src", 1}, {"script-src", 3},      {"style-src", 2},    {"font-src", 2},
      {"img-src", 6},     {"connect-src", 19},    {"media-src", 3},    {"frame-src", 4},
      {"worker-src", 2},  {"child-src", 2},       {"object-src", 1},   {"base-uri", 1},
      {"form-action", 1}, {"frame-ancestors", 1}, {"manifest-src", 1}, {"report-uri", 1}};
  const auto actual = directives();
  // The loop below indexes both lists together, so the sizes have to agree before it starts.
  ASSERT_EQ(actual.size(), 16u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_FALSE(actual[i].empty());
    EXPECT_EQ(actual[i][0], expected[i].name);
    EXPECT_EQ(actual[i].size() - 1, expected[i].sources) << expected[i].name;
  }
}

// The whole text, written out from the build's host values: every keyword, every order.
TEST_F(ContentSecurityPolicyTest, IsExactlyThePolicyText) {
  namespace csp = bv::csp;
  const auto host = [](std::string_view scheme, std::string_view name) {
    return std::string(scheme) + "://" + std::string(name);
  };
  // The "*." form covers subdomains of the domain but not the domain itself, so it is not
  // interchangeable with the exact host form above.
  const auto below = [](std::string_view scheme, std::string_view domain) {
    return std::string(scheme) + "://*." + std::string(domain);
  };
  const std::string expected =
      "default-src 'self'; "
      "script-src 'self' 'unsafe-inline' " +
      host("https", csp::analytics_host) +
      "; "
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; "
      "img-src 'self' data: blob: " +
      below("https", csp::backend_domain) + " " + host("https", csp::avatar_host) + " " +
      host("https", csp::idp_cdn_host) +
      "; "
      "connect-src 'self' " +
      below("https", csp::idp_domain) + " " + below("https", csp::backend_domain) + " " +
      below("wss", csp::backend_domain) + " " + host("https", csp::ai_api_host) + " " +
      host("https", csp::second_ai_api_host) + " " + host("https", csp::speech_api_host) + " " +
      host("wss", csp::speech_api_host) + " " + host("https", csp::payments_api_host) + " " +
      host("https", csp::literature_host) + " " + host("https", csp::second_literature_host) + " " +
      host("https", csp::scholarly_index_host) + " " + host("https", csp::reference_service_host) +
      " " + host("https", csp::reference_service_api_host) + " " +
      host("https", csp::guidance_host) + " " + host("https", csp::second_reference_host) + " " +
      host("https", csp::guideline_body_host) + " " + below("https", csp::data_store_domain) + " " +
      below("https", csp::error_reporting_domain) +
      "; "
      "media-src 'self' blob: " +
      below("https", csp::backend_domain) +
      "; "
      "frame-src 'self' blob: " +
      below("https", csp::idp_domain) + " " + below("https", csp::backend_domain) +
      "; "
      "worker-src 'self' blob:; "
      "child-src 'self' blob:; "
      "object-src 'none'; "
      "base-uri 'self'; "
      "form-action 'self'; "
      "frame-ancestors 'none'; "
      "manifest-src 'self'; "
      "report-uri /api/csp-report";
  // Comparing the raw text also notices doubled spaces and other separator slips. A missing policy
  // fails as well, since an empty optional differs from one that holds a string.
  EXPECT_EQ(configuration().app_section.security_settings.content_security_policy,
            std::optional<std::string>(expected));
}

TEST_F(ContentSecurityPolicyTest, ReportsToTheRelativeServicePathLast) {
  const auto actual = directives();
  ASSERT_FALSE(actual.empty());
  // Being the last element also shows that no separator follows the final directive, as that would
  // add an empty part after it.
  EXPECT_EQ(actual.back(), (std::vector<std::string>{"report-uri", "/api/csp-report"}));
}

TEST_F(ContentSecurityPolicyTest, EverySourceIsAKeywordASchemeOrAnAbsoluteOrigin) {
  const std::regex origin(
      "(https|wss)://(\\*\\.)?[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?");
  const std::regex keyword("'(self|unsafe-inline|none)'|data:|blob:");
  for (const auto& directive : directives()) {
    for (std::size_t i = 1; i < directive.size(); ++i) {
      // The report address is a relative path and fits neither pattern.
      if (directive[0] == "report-uri") {
        continue;
      }
      EXPECT_TRUE(std::regex_match(directive[i], origin) || std::regex_match(directive[i], keyword))
          << directive[0] << " source \"" << directive[i] << "\"";
    }
  }
}

TEST_F(ContentSecurityPolicyTest, PlacesTheConfiguredHostsByRole) {
  // Both indexes count from zero in the result of directives(). Position 0 is the name, so {4, 5}
  // means the fifth source of img-src.
  struct Placement {
    std::size_t directive;
    std::size_t position;
    std::string source;
  };
  const auto any = [](std::string_view scheme, std::string_view domain) {
    return std::string(scheme) + "://*." + std::string(domain);
  };
  const auto one = [](std::string_view scheme, std::string_view host) {
    return std::string(scheme) + "://" + std::string(host);
  };
  namespace csp = bv::csp;
  // The directive indexes used are 1 script-src, 4 img-src, 5 connect-src, 6 media-src and 7
  // frame-src. The text comparison covers the same hosts, but a failure here points to the single
  // source that moved.
  const std::vector<Placement> placements = {
      {1, 3, one("https", csp::analytics_host)},
      {4, 4, any("https", csp::backend_domain)},
      {4, 5, one("https", csp::avatar_host)},
      {4, 6, one("https", csp::idp_cdn_host)},
      {5, 1, "'self'"},
      {5, 2, any("https", csp::idp_domain)},
      {5, 3, any("https", csp::backend_domain)},
      {5, 4, any("wss", csp::backend_domain)},
      {5, 5, one("https", csp::ai_api_host)},
      {5, 6, one("https", csp::second_ai_api_host)},
      {5, 7, one("https", csp::speech_api_host)},
      {5, 8, one("wss", csp::speech_api_host)},
      {5, 9, one("https", csp::payments_api_host)},
      {5, 10, one("https", csp::literature_host)},
      {5, 11, one("https", csp::second_literature_host)},
      {5, 12, one("https", csp::scholarly_index_host)},
      {5, 13, one("https", csp::reference_service_host)},
      {5, 14, one("https", csp::reference_service_api_host)},
      {5, 15, one("https", csp::guidance_host)},
      {5, 16, one("https", csp::second_reference_host)},
      {5, 17, one("https", csp::guideline_body_host)},
      {5, 18, any("https", csp::data_store_domain)},
      {5, 19, any("https", csp::error_reporting_domain)},
      {6, 3, any("https", csp::backend_domain)},
      {7, 3, any("https", csp::idp_domain)},
      {7, 4, any("https", csp::backend_domain)},
  };
  const auto actual = directives();
  for (const auto& [directive, position, source] : placements) {
    // These bounds are checked first because the subscripts below are unchecked.
    ASSERT_LT(directive, actual.size());
    ASSERT_LT(position, actual[directive].size());
    EXPECT_EQ(actual[directive][position], source) << actual[directive][0] << " #" << position;
  }
}

TEST_F(AppContextTest, SecuritySettingsOtherwiseOff) {
  const SecuritySettings& security = configuration().app_section.security_settings;
  EXPECT_FALSE(security.development_content_security_policy.has_value());
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.keep_served_policy_unchanged);
  EXPECT_FALSE(security.file_scheme.enabled);
  EXPECT_TRUE(security.file_scheme.scope.empty());
  EXPECT_EQ(security.page_pattern, PagePattern::Direct);
  EXPECT_TRUE(security.extra_headers.empty());
  const AppSection& app = configuration().app_section;
  EXPECT_FALSE(app.private_window_interfaces);
  EXPECT_FALSE(app.global_page_object);
  EXPECT_FALSE(app.identifier_as_toolkit_app_id);
}

TEST_F(AppContextTest, BundleListsTheFiveIconsInOrder) {
  // Comparing whole lists checks the count, the spelling and the order at once.
  EXPECT_EQ(
      configuration().bundle_settings.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST_F(AppContextTest, PackageIdentity) {
  const PackageIdentity& identity = context().package_identity;
  EXPECT_EQ(identity.name, "Scrivan");
  // The pre-release part is kept as separate identifiers, so "rc.6" becomes "rc" and "6". The last
  // part is empty.
  EXPECT_EQ(identity.version, (SemanticVersion{1, 0, 0, {"rc", "6"}, {}}));
  // Formatting the structured version must give back the configured text, which keeps the two from
  // drifting apart.
  EXPECT_EQ(format_semantic_version(identity.version), configuration().version_text);
  EXPECT_EQ(identity.authors, std::string("Scrivan <") + bv::contact_email + ">");
  // The three escaped bytes are an em dash in UTF-8.
  EXPECT_EQ(identity.description,
            "Scrivan Desktop \xE2\x80\x94 Local letter archive for clinicians");
  EXPECT_EQ(identity.package_name, "app");
}

TEST_F(AppContextTest, VersionOrdersBeforeTheRelease) {
  const auto release = parse_semantic_version("1.0.0");
  ASSERT_TRUE(release.has_value());
  // Semantic versioning ranks a pre-release below the release with the same numbers, so 1.0.0-rc.6
  // comes before 1.0.0.
  EXPECT_LT(context().package_identity.version, *release);
}

TEST_F(AppContextTest, OptionalPartsAbsentAndPagesDirect) {
  EXPECT_FALSE(context().icon_file.has_value());
  EXPECT_FALSE(context().tray_image.has_value());
  EXPECT_FALSE(context().facility_scripts.has_value());
  EXPECT_EQ(context().page_pattern, PagePattern::Direct);
  // The fixture passes in empty assets, so anything found here would have been added by the build
  // itself.
  EXPECT_TRUE(context().page_assets.assets_by_path.empty());
  EXPECT_TRUE(context().page_assets.global_hashes.empty());
  EXPECT_TRUE(context().page_assets.hashes_by_page.empty());
}

// The assets hold one page of three bytes and one hash, enough to show that both containers arrive
// with their content.
TEST(AppContextBuild, MovesThePageAssetsIn) {
  EmbeddedPageAssets assets;
  assets.assets_by_path.emplace("offline.html", std::vector<std::uint8_t>{'<', 'p', '>'});
  assets.global_hashes.push_back("'sha256-abc'");
  const AppContext context = build_app_context(std::move(assets));
  ASSERT_EQ(context.page_assets.assets_by_path.size(), 1u);
  EXPECT_EQ(context.page_assets.assets_by_path.at("offline.html").size(), 3u);
  EXPECT_EQ(context.page_assets.global_hashes, (std::vector<std::string>{"'sha256-abc'"}));
}

// The two results are compared by selected parts. For the allowed commands only the number of
// entries is compared, not the entries themselves.
TEST(AppContextBuild, IsTheSameOnEveryBuild) {
  const AppContext first = build_app_context({});
  const AppContext second = build_app_context({});
  EXPECT_EQ(first.configuration.app_section.security_settings.content_security_policy,
            second.configuration.app_section.security_settings.content_security_policy);
  EXPECT_EQ(first.configuration.plugin_settings, second.configuration.plugin_settings);
  EXPECT_EQ(first.configuration.build_settings.frontend_location,
            second.configuration.build_settings.frontend_location);
  EXPECT_EQ(first.package_identity.version, second.package_identity.version);
  EXPECT_EQ(first.command_authority.table().allowed_commands.size(),
            second.command_authority.table().allowed_commands.size());
}

}  // namespace
}  // namespace scrivan::config

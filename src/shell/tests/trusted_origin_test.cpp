/*
 * Checks which page addresses the shell accepts as its own. One table tests the rule against fixed
 * hosts, a second group checks how configured values are turned into hosts, and the last test
 * applies the rule to the values compiled into the program.
 */
#include "shell/trusted_origin.hpp"

#include <gtest/gtest.h>

#include <string>

#include "configuration/build_values.hpp"

namespace scrivan::shell {
namespace {

struct OriginCase {
  const char* url;
  bool trusted;
};

// Fixed hosts keep the table independent of the values a build is configured with.
const TrustedHosts test_hosts{"app.scrivan.example", "auth.scrivan.example"};

class TrustedOriginTable : public testing::TestWithParam<OriginCase> {};

TEST_P(TrustedOriginTable, MatchesTheRule) {
  const auto parsed = url::parse_absolute_url(GetParam().url);
  // Fatal, because the parsed address is dereferenced next; a case that does not parse says
  // nothing about the rule.
  ASSERT_TRUE(parsed.has_value()) << GetParam().url;
  EXPECT_EQ(is_trusted_load_origin(*parsed, test_hosts), GetParam().trusted) << GetParam().url;
}

// The service host must match exactly, over https, with any capitals and port. The second host is
// trusted only below itself: login.auth.scrivan.example passes, auth.scrivan.example does not. The
// dot matters, so evilauth.scrivan.example fails, and so does a longer name that merely begins
// with the domain.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedOriginTable,
    testing::Values(OriginCase{"https://app.scrivan.example/", true},
                    OriginCase{"https://app.scrivan.example:8443/letters?id=3#top", true},
                    OriginCase{"https://APP.Scrivan.Example/", true},
                    OriginCase{"http://app.scrivan.example/", false},
                    OriginCase{"wss://app.scrivan.example/", false},
                    OriginCase{"https://api.app.scrivan.example/", false},
                    OriginCase{"https://www.scrivan.example/", false},
                    OriginCase{"https://scrivan.example/", false},
                    OriginCase{"https://auth.scrivan.example/", false},
                    OriginCase{"https://login.auth.scrivan.example/", true},
                    OriginCase{"https://a.b.c.auth.scrivan.example/sign-in", true},
                    OriginCase{"https://evilauth.scrivan.example/", false},
                    OriginCase{"https://auth.scrivan.example.attacker.example/", false},
                    OriginCase{"http://login.auth.scrivan.example/", false},
                    OriginCase{"file:///usr/share/scrivan/offline.html", false},
                    OriginCase{"about:blank", false}));

struct ConfiguredCase {
  const char* service_origin;
  const char* idp_domain;
};

class ConfiguredSpelling : public testing::TestWithParam<ConfiguredCase> {};

// Capitals and a port in the configured values do not change which pages are trusted.
TEST_P(ConfiguredSpelling, TrustsTheSamePages) {
  const auto hosts = trusted_hosts_from(GetParam().service_origin, GetParam().idp_domain);
  ASSERT_TRUE(hosts.has_value()) << hosts.error();
  // Both values end up in lower case and without a port, so "AUTH.SCRIVAN.EXAMPLE:1" becomes
  // "auth.scrivan.example".
  EXPECT_EQ(hosts->service_host, "app.scrivan.example");
  EXPECT_EQ(hosts->idp_domain, "auth.scrivan.example");
  for (const auto* trusted :
       {"https://login.auth.scrivan.example/", "https://app.scrivan.example/"})
    EXPECT_TRUE(is_trusted_load_origin(*url::parse_absolute_url(trusted), *hosts)) << trusted;
  for (const auto* untrusted :
       {"https://auth.scrivan.example/", "https://evilauth.scrivan.example/"})
    EXPECT_FALSE(is_trusted_load_origin(*url::parse_absolute_url(untrusted), *hosts)) << untrusted;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfiguredSpelling,
    testing::Values(ConfiguredCase{"https://app.scrivan.example", "auth.scrivan.example"},
                    ConfiguredCase{"https://App.Scrivan.Example", "Auth.Scrivan.Example"},
                    ConfiguredCase{"https://app.scrivan.example:8443", "auth.scrivan.example:8443"},
                    ConfiguredCase{"https://APP.scrivan.example:443", "AUTH.SCRIVAN.EXAMPLE:1"}));

// Each call has one good and one bad value, so either one alone is enough for a refusal.
TEST(ConfiguredHosts, AValueThatIsNoHostIsRefused) {
  EXPECT_FALSE(trusted_hosts_from("https://app.scrivan.example", "auth scrivan").has_value());
  EXPECT_FALSE(trusted_hosts_from("not an origin", "auth.scrivan.example").has_value());
}

// Leaves out the hosts argument, so the compiled hosts apply.
TEST(CompiledTrustedHosts, TrustTheCompiledServiceRoot) {
  const auto root =
      url::parse_absolute_url(std::string(config::build_values::service_origin) + "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(is_trusted_load_origin(*root));
  const auto below_idp =
      url::parse_absolute_url(std::string("https://login.") + config::build_values::idp_domain);
  ASSERT_TRUE(below_idp.has_value());
  EXPECT_TRUE(is_trusted_load_origin(*below_idp));
}

}  // namespace
}  // namespace scrivan::shell

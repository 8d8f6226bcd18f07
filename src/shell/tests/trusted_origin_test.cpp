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

const TrustedHosts test_hosts{"app.scrivan.example", "auth.scrivan.example"};

class TrustedOriginTable : public testing::TestWithParam<OriginCase> {};

TEST_P(TrustedOriginTable, MatchesTheRule) {
  const auto parsed = url::parse_absolute_url(GetParam().url);
  ASSERT_TRUE(parsed.has_value()) << GetParam().url;
  EXPECT_EQ(is_trusted_load_origin(*parsed, test_hosts), GetParam().trusted) << GetParam().url;
}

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

/*
 * Checks how page addresses are classed as local or remote, and what that class means for a
 * command sent from the page. Both tests build a context with build_app_context, take the front
 * end's location from it and pass that to page_origin_for. The second test hands the resulting
 * origin to route_page_command, so it covers the path from address to run or refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "configuration/app_context.hpp"
#include "configuration/build_values.hpp"
#include "configuration/page_command_path.hpp"

namespace scrivan::config {
namespace {

// The content scheme the framework serves the application's own pages under.
constexpr std::string_view kOwnScheme = "scrivan";

// A text that does not parse is first reported by the EXPECT, then value() throws and ends the
// test.
url::ParsedUrl parse(const std::string& text) {
  auto parsed = url::parse_absolute_url(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value();
}

// Plain concatenation, so path has to bring its own leading slash.
std::string service_page(std::string_view path) {
  return std::string(build_values::service_origin) + std::string(path);
}

TEST(ServicePages, PagesOfTheServiceOriginAreLocalAndOthersRemote) {
  const AppContext context = build_app_context({});
  // Refers into context, which must stay alive as long as front_end is used.
  const url::ParsedUrl& front_end = context.configuration.build_settings.frontend_location;
  struct Case {
    std::string page;
    bool local;
  };
  // Path, query and fragment leave a service page local; a different host makes the page remote,
  // even over https.
  const std::vector<Case> cases = {
      {service_page("/"), true},
      {service_page("/letters/7?tab=review#top"), true},
      {std::string("https://login.") + build_values::idp_domain + "/sign-in", false},
      {std::string("https://") + build_values::idp_domain + "/", false},
      {"https://other.scrivan.example/", false},
  };
  for (const auto& [page, local] : cases) {
    const PageOrigin origin = page_origin_for(parse(page), front_end, kOwnScheme);
    EXPECT_EQ(std::holds_alternative<LocalPage>(origin), local) << page;
  }
}

TEST(ServicePages, ServicePageReachesAGrantedFacilityCommandAndASignInPageDoesNot) {
  const AppContext context = build_app_context({});
  const url::ParsedUrl& front_end = context.configuration.build_settings.frontend_location;
  // The command and both labels stay fixed, so the page address alone decides between the two
  // outcomes below.
  const auto route_from = [&](const std::string& page) {
    const PageOrigin origin = page_origin_for(parse(page), front_end, kOwnScheme);
    return route_page_command(context.command_authority, "plugin:dialog|message", "main", "main",
                              origin);
  };
  EXPECT_TRUE(std::holds_alternative<RunFacilityCommand>(route_from(service_page("/letters"))));
  const auto refused = route_from(std::string("https://login.") + build_values::idp_domain + "/");
  // std::get throws on another alternative, so the type is asserted before the message is read.
  ASSERT_TRUE(std::holds_alternative<RefuseCommand>(refused));
  EXPECT_EQ(std::get<RefuseCommand>(refused).message,
            "Command plugin:dialog|message not allowed by ACL");
}

}  // namespace
}  // namespace scrivan::config

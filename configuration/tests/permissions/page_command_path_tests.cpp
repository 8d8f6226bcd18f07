/*
 * Checks how a page's call by name is judged. page_origin_for classes the calling page as local or
 * remote, split_facility_command takes a "plugin:" name apart, and route_page_command combines
 * name, window, origin and grants into a route: run a facility command, dispatch an application
 * command, or refuse with a fixed text. Tables of cases pin single decisions; the closing property
 * test sends generated names through check_split and check_route, which compare the results with
 * the prefix rule and the grant table. Most routing tests read one shared authority, while the
 * test of checked application commands builds its own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "authority_fixture.hpp"
#include "configuration/build_values.hpp"
#include "configuration/page_command_path.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::config {
namespace {

using testing::parsed;
using testing::service_address;

const CommandAuthority& authority() {
  return testing::program_authority();
}

struct OriginCase {
  std::string_view page;
  bool local;
};

TEST(PageOrigin, LocalForOwnSchemeAndTheFrontEndOrigin) {
  const url::ParsedUrl front_end = parsed("https://app.scrivan.example/");
  // Port 443 is the https default, so that row names the front end's own origin, while 8443 does
  // not. In the row with "@", the text before that sign is user information and the host is
  // evil.example, so familiar leading text proves nothing about the origin.
  const OriginCase cases[] = {
      {"https://app.scrivan.example/letters/4?x=1#y", true},
      {"https://app.scrivan.example:443/", true},
      {"scrivan://localhost/index.html", true},
      {"http://app.scrivan.example/", false},
      {"https://app.scrivan.example:8443/", false},
      {"https://app.scrivan.example.evil.example/", false},
      {"https://app.scrivan.example@evil.example/", false},
      {"https://login.idp.example/?next=https://app.scrivan.example/", false},
      {"file:///app.scrivan.example/", false},
  };
  for (const OriginCase& c : cases) {
    const url::ParsedUrl page = parsed(c.page);
    const PageOrigin origin = page_origin_for(page, front_end, "scrivan");
    EXPECT_EQ(std::holds_alternative<LocalPage>(origin), c.local) << c.page;
    // The remote alternative must carry the page's full address, because routing tells one remote
    // page from another by it.
    if (const auto* remote_page = std::get_if<RemotePage>(&origin)) {
      EXPECT_EQ(remote_page->address, page) << c.page;
    }
  }
}

// An empty optional means the name lacks the exact prefix "plugin:", which is different from a
// split whose parts are empty strings.
struct SplitCase {
  std::string_view name;
  std::optional<FacilityCommandName> split;
};

TEST(SplitFacilityCommand, FacilityUpToFirstBarCommandUpToNext) {
  // A missing bar and a trailing bar give the same split: "plugin:fs" and "plugin:fs|" both yield
  // {"fs", ""}. Text after a second bar is dropped, so "plugin:a|b|c" yields {"a", "b"}. The
  // prefix is case-sensitive.
  const SplitCase cases[] = {
      {"plugin:fs|read_file", FacilityCommandName{"fs", "read_file"}},
      {"plugin:fs", FacilityCommandName{"fs", ""}},
      {"plugin:fs|", FacilityCommandName{"fs", ""}},
      {"plugin:|open", FacilityCommandName{"", "open"}},
      {"plugin:a|b|c", FacilityCommandName{"a", "b"}},
      {"plugin:", FacilityCommandName{"", ""}},
      {"plugin:fs|scope-app-index", FacilityCommandName{"fs", "scope-app-index"}},
      {"set_tray_badge_count", std::nullopt},
      {"Plugin:fs|open", std::nullopt},
      {"plugin", std::nullopt},
      {"", std::nullopt},
  };
  for (const SplitCase& c : cases)
    EXPECT_EQ(split_facility_command(c.name), c.split) << c.name;
}

TEST(CallKey, MatchesOnlyTheSameKey) {
  EXPECT_TRUE(call_key_matches("k3y-0123", "k3y-0123"));
  EXPECT_FALSE(call_key_matches("k3y-0123", "k3y-0124"));
  // A proper prefix of the key must fail too, so the lengths have to agree as well as the
  // characters.
  EXPECT_FALSE(call_key_matches("k3y-0123", "k3y-012"));
  EXPECT_FALSE(call_key_matches("k3y-0123", ""));
}

struct RouteCase {
  std::string_view name;
  std::string_view window;
  std::optional<std::string> refusal;  // nothing: admitted
};

TEST(RoutePageCommand, RefusalsCarryTheExactTexts) {
  // The window counts as well as the name: "plugin:dialog|message" is admitted in "main" and
  // refused in "settings". The refusal quotes the name as the page sent it, prefix included, even
  // for "plugin:fs", which has no command part.
  const RouteCase cases[] = {
      {"plugin:dialog|confirm", "main", "Command plugin:dialog|confirm not allowed by ACL"},
      {"plugin:dialog|message", "main", std::nullopt},
      {"plugin:dialog|message", "settings", "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:fs", "main", "Command plugin:fs not allowed by ACL"},
      {"plugin:window|set_title", "main", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|close", "main", "Command plugin:window|close not allowed by ACL"},
      {"plugin:shell|execute", "main", "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:autostart|enable", "main", "Command plugin:autostart|enable not allowed by ACL"},
      {"plugin:global-shortcut|register", "main",
       "Command plugin:global-shortcut|register not allowed by ACL"},
      {"plugin:log|log", "main", "Command plugin:log|log not allowed by ACL"},
      {"plugin:fs|write_text_file", "main", "Command plugin:fs|write_text_file not allowed by ACL"},
      {"plugin:app|app_hide", "main", "Command plugin:app|app_hide not allowed by ACL"},
      {"plugin:tray|set_title", "main", std::nullopt},
  };
  for (const RouteCase& c : cases) {
    const PageCommandRoute route =
        route_page_command(authority(), c.name, c.window, "main", LocalPage{});
    if (c.refusal) {
      // std::get throws on the wrong alternative, so the fatal assertion comes first; when it
      // fails, the remaining rows are not run.
      ASSERT_TRUE(std::holds_alternative<RefuseCommand>(route)) << c.name;
      EXPECT_EQ(std::get<RefuseCommand>(route).message, *c.refusal);
    } else {
      EXPECT_TRUE(std::holds_alternative<RunFacilityCommand>(route)) << c.name;
    }
  }
}

TEST(RoutePageCommand, FacilityReceivesBareCommandAndRetainedGrants) {
  const PageCommandRoute route =
      route_page_command(authority(), "plugin:fs|scope-app-index", "main", "main", LocalPage{});
  ASSERT_TRUE(std::holds_alternative<RunFacilityCommand>(route));
  const auto& run = std::get<RunFacilityCommand>(route);
  EXPECT_EQ(run.facility, "fs");
  EXPECT_EQ(run.command, "scope-app-index");
  // The size is asserted fatally because grants[0] below would be undefined behaviour on an empty
  // list.
  ASSERT_EQ(run.grants.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LocalPages>(run.grants[0].origin));
  // The file-access facility has no such command: the framework answers with the bare name.
  EXPECT_EQ(command_not_found_message(run.command), "Command scope-app-index not found");

  // A remote page can be admitted too when grants cover its address. Two grants apply to this call
  // and both must reach the facility, so the router may not stop at the first match.
  const auto doubled = route_page_command(authority(), "plugin:dialog|open", "main", "main",
                                          RemotePage{parsed(service_address("/letters"))});
  ASSERT_TRUE(std::holds_alternative<RunFacilityCommand>(doubled));
  EXPECT_EQ(std::get<RunFacilityCommand>(doubled).grants.size(), 2u);
}

TEST(RoutePageCommand, OwnCommandsGoToTheDispatcherFromLocalPagesInAnyWindow) {
  // Names without the prefix are passed on without a check that they exist, so even
  // "no_such_command" is dispatched and the window makes no difference.
  for (std::string_view name : {"set_tray_badge_count", "remove_staged_drop", "no_such_command"}) {
    for (std::string_view window : {"main", "other"}) {
      EXPECT_TRUE(std::holds_alternative<DispatchOwnCommand>(
          route_page_command(authority(), name, window, "main", LocalPage{})))
          << name << " " << window;
    }
  }
  // The dispatcher answers a name it does not handle with the full name.
  EXPECT_EQ(command_not_found_message("no_such_command"), "Command no_such_command not found");
}

TEST(RoutePageCommand, OwnCommandsAreRefusedToPagesOfOtherOrigins) {
  const PageOrigin callers[] = {RemotePage{parsed("https://login.idp.example/authorize")},
                                RemotePage{parsed("https://evil.example/")}};
  for (const PageOrigin& caller : callers) {
    for (std::string_view name : {"set_tray_badge_count", "set_launch_at_login"}) {
      const PageCommandRoute route = route_page_command(authority(), name, "main", "main", caller);
      ASSERT_TRUE(std::holds_alternative<RefuseCommand>(route)) << name;
      EXPECT_EQ(std::get<RefuseCommand>(route).message,
                "Command " + std::string(name) + " not allowed by ACL");
    }
  }
}

TEST(RoutePageCommand, CheckedOwnCommandsNeedAGrant) {
  // The grants stay empty and only the flag is set, so the refusal of a local page, which the
  // shared authority would let through to the dispatcher, comes from the flag.
  CommandGrantTable table;
  table.app_commands_checked = true;
  const CommandAuthority checked(ManifestTable{}, std::move(table));
  const PageCommandRoute route =
      route_page_command(checked, "set_tray_badge_count", "main", "main", LocalPage{});
  ASSERT_TRUE(std::holds_alternative<RefuseCommand>(route));
  EXPECT_EQ(std::get<RefuseCommand>(route).message,
            "Command set_tray_badge_count not allowed by ACL");
}

TEST(RoutePageCommand, AnotherOriginIsRefusedEveryGrantedName) {
  const PageOrigin sign_in = RemotePage{parsed("https://login.idp.example/authorize")};
  // Some of these names are granted to remote pages, such as "plugin:dialog|open" for the service
  // address, so this also shows that being remote is not enough: the address has to match a grant.
  for (const auto& [name, grants] : authority().table().allowed_commands) {
    const PageCommandRoute route = route_page_command(authority(), name, "main", "main", sign_in);
    ASSERT_TRUE(std::holds_alternative<RefuseCommand>(route)) << name;
    EXPECT_EQ(std::get<RefuseCommand>(route).message, "Command " + name + " not allowed by ACL");
  }
}

// Random names around the grammar's separators: the split must stay within the name and the
// route must agree with it and with the table.
std::string random_name(std::mt19937& random) {
  static constexpr std::string_view pieces[] = {
      "plugin:", "|", ":", "fs", "dialog", "open", "read_file", "", "\xff", "plugin", "p"};
  // Starting points that bring names close to admission. "plugin:fs" is itself refused, but
  // appended pieces can complete it, for example with "|" and then "read_file".
  const std::string_view granted[] = {"plugin:fs|read_file", "plugin:dialog|open", "plugin:fs"};
  std::string name;
  if (random() % 3 == 0)
    name = granted[random() % std::size(granted)];
  const std::size_t count = random() % 6;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view piece = pieces[random() % std::size(pieces)];
    // The empty piece stands for one random byte, which may be NUL or invalid UTF-8;
    // std::string(1, c) keeps a NUL as a character.
    name += piece.empty() ? std::string(1, static_cast<char>(random() % 256)) : std::string(piece);
  }
  return name;
}

void check_split(const std::string& name) {
  const std::optional<FacilityCommandName> split = split_facility_command(name);
  // A fatal failure here leaves only this helper, so the caller still goes on to check_route with
  // the same name.
  ASSERT_EQ(split.has_value(), name.starts_with("plugin:")) << name;
  if (!split)
    return;
  EXPECT_EQ(split->facility.find('|'), std::string::npos);
  EXPECT_EQ(split->command.find('|'), std::string::npos);
  // The 7 is the length of "plugin:". A name longer than prefix plus facility must have a bar
  // next: "plugin:fs" has 9 characters, equal to 7 + 2, so no bar is added, while "plugin:fs|" has
  // 10 and gets one. The result need only be a prefix of the name, since "plugin:a|b|c" rebuilds
  // to "plugin:a|b".
  const std::string rebuilt =
      "plugin:" + split->facility +
      (name.size() > 7 + split->facility.size() ? "|" + split->command : "");
  EXPECT_TRUE(name.starts_with(rebuilt)) << name;
}

void check_route(const std::string& name) {
  const PageCommandRoute route = route_page_command(authority(), name, "main", "", LocalPage{});
  const bool facility = name.starts_with("plugin:");
  // The lookup uses the whole name, not the split parts. "plugin:fs|read_file|x" splits into "fs"
  // and "read_file" but is admitted only if that longer text is itself a key.
  const bool granted = authority().table().allowed_commands.contains(name);
  EXPECT_EQ(std::holds_alternative<DispatchOwnCommand>(route), !facility) << name;
  // With the line above, this leaves refusal for exactly the prefixed names that are not in the
  // table. It relies on each table entry having a grant that covers local pages in "main".
  EXPECT_EQ(std::holds_alternative<RunFacilityCommand>(route), facility && granted) << name;
  if (const auto* refused = std::get_if<RefuseCommand>(&route)) {
    EXPECT_EQ(refused->message, command_not_allowed_message(name));
  }
}

TEST(PageCommandProperties, RandomNamesSplitAndRouteConsistently) {
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(20261221);
  for (int i = 0; i < 20000; ++i) {
    const std::string name = random_name(random);
    check_split(name);
    check_route(name);
  }
}

}  // namespace
}  // namespace scrivan::config

/*
 * Checks who may call which command: a command name, window label, webview label and page origin
 * go in, and either the matching grants or a refusal comes out. Tests of the program's real rules
 * share the authority from the fixture, while tests of single matching rules build a small
 * CommandGrantTable and call match_command_grants directly. The last tests cover the two matchers
 * those rules rest on, LabelGlob for labels and RemoteOriginPattern for addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authority_fixture.hpp"
#include "configuration/build_values.hpp"
#include "configuration/command_authority.hpp"
#include "configuration/page_command_path.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::config {
namespace {

using testing::parsed;
using testing::service_address;

// One instance serves all callers in this program, so tests read it and build their own when they
// need to move or alter one.
const CommandAuthority& authority() {
  return testing::program_authority();
}

url::ParsedUrl service_root() {
  return parsed(std::string(build_values::service_origin) + "/");
}

PageOrigin remote(std::string_view address) {
  return RemotePage{parsed(address)};
}

// Addresses that must not count as the service: each differs from it in one respect.
std::vector<std::string> look_alike_addresses() {
  const url::ParsedUrl root = service_root();
  const std::string host(root.host());
  const std::string other_scheme = root.scheme() == "https" ? "http" : "https";
  // An address without an explicit port gets its scheme's default, so the entry below can pick a
  // port that surely differs: 1 normally, or 2 when the service itself uses 1.
  const std::uint16_t port = root.port().value_or(root.scheme() == "https" ? 443 : 80);
  // In order: the service host as a mere prefix of a longer host, the other scheme, another port,
  // the service host as user info before the @ (the real host follows it), and the service address
  // inside a query. A matcher that searched the text for the service host would accept them.
  return {
      std::string(root.scheme()) + "://" + host + ".evil.example/",
      other_scheme + "://" + host + "/",
      std::string(root.scheme()) + "://" + host + ":" + std::to_string(port == 1 ? 2 : 1) + "/",
      std::string(root.scheme()) + "://" + host + "@evil.example/",
      "https://login.idp.example/authorize?next=" + service_address("/"),
  };
}

// Turns a refusal into 0 so that tables can state one number. A successful result must not be
// empty, otherwise a refusal and an empty admission would look the same here. The webview label is
// fixed to "main".
std::size_t granted_count(std::string_view name, std::string_view window,
                          const PageOrigin& caller) {
  auto grants = authority().resolve_command_access(name, window, "main", caller);
  if (grants) {
    EXPECT_FALSE(grants->empty()) << name;
  }
  return grants ? grants->size() : 0;
}

// grants is the number of grants left after filtering by caller, with 0 for a refusal.
struct AccessCase {
  std::string_view name;
  std::string_view window;
  bool local;
  std::size_t grants;
};

TEST(ResolveCommandAccess, AdmitsByWindowAndOrigin) {
  // plugin:dialog|open has four grants in the table, two for local pages and two for remote ones,
  // so either kind of caller sees 2. The labels Main and main2 show that the window must match
  // exactly, including case.
  const AccessCase cases[] = {
      {"plugin:window|inner_size", "main", true, 1},  {"plugin:dialog|open", "main", true, 2},
      {"plugin:dialog|message", "main", true, 1},     {"plugin:dialog|confirm", "main", true, 0},
      {"plugin:dialog|message", "settings", true, 0}, {"plugin:dialog|message", "Main", true, 0},
      {"plugin:dialog|message", "main2", true, 0},    {"plugin:dialog|open", "main", false, 2},
      {"plugin:window|inner_size", "main", false, 1}, {"plugin:fs|read_file", "other", false, 0},
      {"set_tray_badge_count", "main", true, 0},
  };
  const PageOrigin service_page = remote(service_address("/letters/42?tab=review#top"));
  for (const AccessCase& c : cases) {
    const PageOrigin caller = c.local ? PageOrigin{LocalPage{}} : service_page;
    EXPECT_EQ(granted_count(c.name, c.window, caller), c.grants) << c.name << " " << c.window;
  }
}

// The webview label is empty, so the window label alone has to admit these calls.
TEST(ResolveCommandAccess, RetainedGrantsMatchTheCallerAndSharePatterns) {
  const PageOrigin service_page = remote(service_address("/"));
  auto local = authority().resolve_command_access("plugin:dialog|open", "main", "", LocalPage{});
  auto from_service =
      authority().resolve_command_access("plugin:dialog|open", "main", "", service_page);
  ASSERT_TRUE(local && from_service);
  for (const CommandGrant& grant : *local)
    EXPECT_TRUE(std::holds_alternative<LocalPages>(grant.origin));
  // Local and remote grants alternate in the table, so the remote ones are at 1 and 3. Comparing
  // compiled() shows that both sides hold the same compiled pattern, not merely equal text.
  const auto& table_grants = authority().table().allowed_commands.at("plugin:dialog|open");
  ASSERT_EQ(from_service->size(), 2u);
  EXPECT_EQ(std::get<RemotePages>((*from_service)[0].origin).pattern.compiled(),
            std::get<RemotePages>(table_grants[1].origin).pattern.compiled());
  EXPECT_EQ(std::get<RemotePages>((*from_service)[1].origin).pattern.compiled(),
            std::get<RemotePages>(table_grants[3].origin).pattern.compiled());
}

// Compares addresses: the result refers to the table's elements and does not copy them. A result
// must therefore not outlive its table, nor be used after the grant list changes.
TEST(ResolveCommandAccess, RetainedGrantsAreTheTablesOwn) {
  const auto& table_grants = authority().table().allowed_commands.at("plugin:dialog|open");
  auto local = authority().resolve_command_access("plugin:dialog|open", "main", "", LocalPage{});
  auto from_service = authority().resolve_command_access("plugin:dialog|open", "main", "",
                                                         remote(service_address("/")));
  ASSERT_TRUE(local && from_service);
  ASSERT_EQ(local->size(), 2u);
  ASSERT_EQ(from_service->size(), 2u);
  EXPECT_EQ(&(*local)[0], &table_grants[0]);
  EXPECT_EQ(&(*local)[1], &table_grants[2]);
  EXPECT_EQ(&(*from_service)[0], &table_grants[1]);
  EXPECT_EQ(&(*from_service)[1], &table_grants[3]);
}

// Seven matching grants, more than the result keeps in place, must still come back complete and in
// table order. Iteration and indexing are both checked, since each has to reach the grants past
// that limit.
TEST(ResolveCommandAccess, KeepsTableOrderBeyondTheGrantsHeldInPlace) {
  CommandGrantTable table;
  auto glob = LabelGlob::compile("main");
  ASSERT_TRUE(glob);
  std::vector<CommandGrant>& grants = table.allowed_commands["plugin:x|y"];
  for (std::uint64_t scope = 0; scope < 7; ++scope) {
    grants.push_back(CommandGrant{
        .origin = LocalPages{}, .window_globs = {*glob}, .webview_globs = {}, .scope_id = scope});
  }
  // Matching starts after the last push_back, because a growing vector may move its elements and
  // leave earlier references dangling.
  const auto admitted = match_command_grants(table, "plugin:x|y", "main", "", LocalPage{});
  ASSERT_TRUE(admitted);
  ASSERT_EQ(admitted->size(), grants.size());
  std::size_t index = 0;
  for (const CommandGrant& grant : *admitted) {
    EXPECT_EQ(&grant, &grants[index]);
    EXPECT_EQ(&(*admitted)[index], &grants[index]);
    ++index;
  }
  EXPECT_EQ(index, grants.size());
}

// Every kind of caller the window can meet against granted, doubled, refused and own names.
TEST(ResolveCommandAccess, AnswersLocalRemoteSignInAndLookAlikeCallers) {
  const std::string service = service_address("/letters/7?tab=1#top");
  const std::vector<std::string> others = look_alike_addresses();
  std::vector<std::string> strangers = {
      "https://auth.scrivan.example/authorize?redirect_uri=" + service_address("/"),
      "https://js.payments.scrivan.example/v3/frame#origin=" + service_address("/"),
      "https://backend.scrivan.example/storage/v1/object",
  };
  strangers.insert(strangers.end(), others.begin(), others.end());
  const std::string_view names[] = {"plugin:window|inner_size", "plugin:dialog|open",
                                    "plugin:window|set_title", "set_tray_badge_count"};
  // Runs parallel to names: entry n is the count expected for names[n], both for a local page and
  // for a page of the service.
  const std::size_t granted_to_the_service[] = {1, 2, 0, 0};
  for (std::size_t n = 0; n < std::size(names); ++n) {
    EXPECT_EQ(granted_count(names[n], "main", LocalPage{}), granted_to_the_service[n]) << names[n];
    EXPECT_EQ(granted_count(names[n], "main", remote(service)), granted_to_the_service[n])
        << names[n];
    // Expects 0 even for names the service is granted. Some strangers carry the service address in
    // their query or fragment, which must not count as their origin.
    for (const std::string& stranger : strangers) {
      EXPECT_EQ(granted_count(names[n], "main", remote(stranger)), 0u)
          << names[n] << " from " << stranger;
    }
  }
}

// Walks every name in the table instead of a sample, so a grant added later with too wide an
// origin pattern fails here.
TEST(ResolveCommandAccess, PagesOfOtherOriginsAreRefusedEveryName) {
  for (const std::string& address : look_alike_addresses()) {
    const PageOrigin caller = remote(address);
    for (const auto& [name, grants] : authority().table().allowed_commands) {
      EXPECT_EQ(granted_count(name, "main", caller), 0u) << address << " " << name;
    }
  }
}

// The denial has no window or webview globs, so no label could match it, yet it refuses the call
// because its origin fits. Removing it and repeating the same call shows that nothing else caused
// the refusal.
TEST(ResolveCommandAccess, DenialsWinByOriginWhateverTheLabels) {
  CommandGrantTable table;
  auto glob = LabelGlob::compile("main");
  ASSERT_TRUE(glob);
  const CommandGrant local{
      .origin = LocalPages{}, .window_globs = {*glob}, .webview_globs = {}, .scope_id = {}};
  table.allowed_commands["plugin:x|y"] = {local};
  table.denied_commands["plugin:x|y"] = {CommandGrant{
      .origin = LocalPages{}, .window_globs = {}, .webview_globs = {}, .scope_id = {}}};
  EXPECT_FALSE(match_command_grants(table, "plugin:x|y", "main", "main", LocalPage{}));
  table.denied_commands.clear();
  EXPECT_TRUE(match_command_grants(table, "plugin:x|y", "main", "main", LocalPage{}));
}

// With no window globs, the window label any cannot match, so admission rests on pane-* against
// the webview label. Either kind of glob is enough by itself.
TEST(ResolveCommandAccess, WebviewGlobAloneCanAdmit) {
  CommandGrantTable table;
  auto glob = LabelGlob::compile("pane-*");
  ASSERT_TRUE(glob);
  table.allowed_commands["plugin:x|y"] = {CommandGrant{
      .origin = LocalPages{}, .window_globs = {}, .webview_globs = {*glob}, .scope_id = {}}};
  EXPECT_TRUE(match_command_grants(table, "plugin:x|y", "any", "pane-1", LocalPage{}));
  EXPECT_FALSE(match_command_grants(table, "plugin:x|y", "any", "main", LocalPage{}));
}

// Lookups go through the object moved to; the moved-from one is not touched again. The count of
// 144 shows that the whole table came along.
TEST(CommandAuthorityObject, StaysUsableAfterAMove) {
  CommandAuthority first = build_command_authority();
  CommandAuthority second = std::move(first);
  EXPECT_TRUE(second.resolve_command_access("plugin:path|join", "main", "main", LocalPage{}));
  EXPECT_EQ(second.table().allowed_commands.size(), 144u);
}

struct GlobCase {
  std::string_view glob;
  std::string_view label;
  bool matches;
};

// A glob has to cover the whole label. A question mark takes exactly one character, so m?in
// rejects mn, while * also matches the empty label and crosses a slash, unlike in many path globs.
TEST(LabelGlobMatching, WholeLabelCaseSensitive) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the embedded NUL and what follows it. Read as a C string, the last label
  // would end after main and match.
  const GlobCase cases[] = {
      {"main", "main", true},       {"main", "Main", false}, {"main", "main2", false},
      {"main", "xmain", false},     {"main", "", false},     {"m*", "main", true},
      {"m?in", "main", true},       {"m?in", "mn", false},   {"[lm]ain", "main", true},
      {"[!m]ain", "main", false},   {"*", "", true},         {"*", "a/b", true},
      {"main", "main\0x"sv, false},
  };
  for (const GlobCase& c : cases) {
    auto glob = LabelGlob::compile(c.glob);
    ASSERT_TRUE(glob.has_value()) << c.glob;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.glob << " vs " << c.label;
  }
  using namespace std::string_view_literals;
  // A NUL inside the glob itself is refused at compile time.
  EXPECT_FALSE(LabelGlob::compile("ma\0in"sv).has_value());
}

// Both paths are appended to the service origin, so a row varies nothing but the path part.
struct PatternCase {
  std::string_view pattern_path;
  std::string_view address_path;
  bool accepted;
};

// An absent path or a bare slash in the pattern accepts every path tried here. A pattern without
// query or fragment ignores those of the address: /letters accepts /letters?tab=1#top but not
// /other.
TEST(RemoteOriginPatternCompile, EmptyComponentsBecomeWildcards) {
  const PatternCase cases[] = {
      {"", "/", true},
      {"", "/any/path?q=1#h", true},
      {"/", "/letters", true},
      {"/*", "/letters/7?x#y", true},
      {"/letters", "/letters?tab=1#top", true},
      {"/letters", "/other", false},
  };
  for (const PatternCase& c : cases) {
    const std::string text =
        std::string(build_values::service_origin) + std::string(c.pattern_path);
    auto pattern = RemoteOriginPattern::compile(text);
    ASSERT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
    // text() must return the source as given, without the wildcards filled in.
    EXPECT_EQ(pattern->text(), text);
    EXPECT_EQ(pattern->accepts(parsed(service_address(c.address_path))), c.accepted)
        << text << " vs " << c.address_path;
  }
  // An unclosed group is reported as an error result, not as a pattern that matches nothing.
  EXPECT_FALSE(RemoteOriginPattern::compile("https://app.scrivan.example/(").has_value());
}

// Copying a pattern shares the compiled form, so many grants can carry one pattern without
// compiling it again.
TEST(RemoteOriginPatternCompile, CopiesShareTheCompiledPattern) {
  auto pattern = RemoteOriginPattern::compile(service_address("/*"));
  ASSERT_TRUE(pattern);
  const RemoteOriginPattern copy = *pattern;
  EXPECT_EQ(copy.compiled(), pattern->compiled());
}

}  // namespace
}  // namespace scrivan::config

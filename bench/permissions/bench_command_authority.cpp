// resolve_command_access beside a bare ordered-map lookup of the same name, the two alternating
// in one run: a granted name, a refused name and an own command from a local page, and the
// granted name from real remote callers (a sign-in page, a cross-origin frame). Prints each one's
// median time per call and the median ratio. Optional argument: repetitions (default 15).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../common/alternating.hpp"
#include "configuration/build_values.hpp"
#include "configuration/command_authority.hpp"
#include "url/parsed_url.hpp"

namespace {

using scrivan::config::CommandAuthority;
using scrivan::config::LocalPage;
using scrivan::config::PageOrigin;
using scrivan::config::RemotePage;

constexpr int CALLS_PER_BATCH = 200'000;

// The same 144 keys in a plain map, to show what the check costs beyond the lookup itself.
std::map<std::string, int, std::less<>> bare_map_of(const CommandAuthority& authority) {
  std::map<std::string, int, std::less<>> names;
  for (const auto& [name, grants] : authority.table().allowed_commands)
    names.emplace(name, static_cast<int>(grants.size()));
  return names;
}

PageOrigin remote_page(const std::string& address) {
  auto parsed = scrivan::url::parse_absolute_url(address);
  if (!parsed) {
    std::fprintf(stderr, "not a URL: %s\n", address.c_str());
    std::exit(1);
  }
  return RemotePage{*parsed};
}

struct Case {
  std::string title;
  std::string name;
  PageOrigin caller;
};

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
  if (repetitions < 1) {
    std::fprintf(stderr, "usage: %s [repetitions]\n", argv[0]);
    return 1;
  }
  const CommandAuthority authority = scrivan::config::build_command_authority();
  const auto bare_map = bare_map_of(authority);
  const std::string service(scrivan::config::build_values::service_origin);
  const std::vector<Case> cases = {
      {"granted, local page", "plugin:window|inner_size", LocalPage{}},
      {"granted twice, local page", "plugin:dialog|open", LocalPage{}},
      {"refused, local page", "plugin:window|set_title", LocalPage{}},
      {"own command, local page", "set_tray_badge_count", LocalPage{}},
      {"granted, sign-in page", "plugin:window|inner_size",
       remote_page("https://auth.scrivan.example/authorize?client_id=desktop&redirect_uri=" +
                   service + "/callback")},
      {"granted, cross-origin frame", "plugin:window|inner_size",
       remote_page("https://js.payments.scrivan.example/v3/elements-inner.html#origin=" + service)},
  };
  std::printf("resolve_command_access (A) beside a bare map lookup (B), %d calls a batch\n",
              CALLS_PER_BATCH);
  for (const Case& c : cases) {
    const auto check = [&] {
      for (int call = 0; call < CALLS_PER_BATCH; ++call) {
        auto grants = authority.resolve_command_access(c.name, "main", "main", c.caller);
        scrivan::bench::keep(grants);
      }
    };
    const auto lookup = [&] {
      for (int call = 0; call < CALLS_PER_BATCH; ++call) {
        auto found = bare_map.find(c.name);
        scrivan::bench::keep(found);
      }
    };
    const auto result = scrivan::bench::compare_alternating(check, lookup, repetitions);
    scrivan::bench::print_comparison(c.title, "check", "map", result, CALLS_PER_BATCH, "ns", 1e-9,
                                     repetitions);
  }
  return 0;
}

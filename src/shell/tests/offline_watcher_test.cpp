/*
 * Drives `run_offline_watcher` through whole startups in simulated time. `SimulatedStartup`
 * supplies the callbacks the watcher needs: sleeping moves a counter instead of waiting, and
 * probes, navigations and written lines are logged. A test sets the service's availability, the
 * load time or the navigation results, calls `run()`, and then compares the logs. `run()` returns
 * when the watcher ends by itself, so the horizon is what stops scenarios in which the page never
 * loads.
 */
#include "shell/offline_watcher.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace scrivan::shell {
namespace {

using std::chrono::seconds;
using Destination = WatcherDestination;

constexpr const char* offline_line = "Offline fallback: app unreachable, showing offline page\n";

// A simulated service and window on a test clock: probes and navigations take no time, sleeps
// advance the clock, and the page counts as loaded from `loaded_from` on (or at the horizon, so
// that a watcher that would run forever ends).
struct SimulatedStartup {
  seconds now{0};
  seconds horizon{300};
  std::function<bool(seconds)> up_at = [](seconds) { return true; };
  // Empty means that the page does not load before the horizon.
  std::optional<seconds> loaded_from;
  std::deque<bool> navigation_results;  // consumed in order; succeeds once empty
  std::vector<seconds> probes;
  std::vector<std::pair<seconds, Destination>> navigations;
  std::vector<std::string> lines;
  // Makes the probe itself set the load time, so that the flag turns true between the check before
  // the probe and the one after it.
  bool loaded_during_probe = false;

  bool loaded() const { return (loaded_from && now >= *loaded_from) || now >= horizon; }

  // The callbacks hold `this`, so the object must stay in place while the watcher runs.
  OfflineWatcherEnvironment environment() {
    return OfflineWatcherEnvironment{
        .service_is_up =
            [this] {
              probes.push_back(now);
              if (loaded_during_probe) {
                loaded_from = now;
              }
              return up_at(now);
            },
        .navigate = [this](Destination destination) -> std::expected<void, std::string> {
          // Logged before the result is known, so failed attempts count in `navigations` as well.
          navigations.emplace_back(now, destination);
          if (navigation_results.empty()) {
            return {};
          }
          const bool ok = navigation_results.front();
          navigation_results.pop_front();
          if (ok) {
            return {};
          }
          return std::unexpected("the event loop is not running");
        },
        .sleep = [this](seconds duration) { now += duration; },
        .trusted_page_loaded = [this] { return loaded(); },
        .write_line = [this](std::string_view line) { lines.emplace_back(line); },
    };
  }

  void run() { run_offline_watcher(environment()); }
};

// Differences between neighbours: 5, 15, 25 gives 10, 10. Fewer than two times give an empty list,
// over which a loop would check nothing, so the tests assert a minimum number of probes first.
std::vector<seconds> gaps(const std::vector<seconds>& times) {
  std::vector<seconds> result;
  for (std::size_t i = 1; i < times.size(); ++i) {
    result.push_back(times[i] - times[i - 1]);
  }
  return result;
}

TEST(OfflineWatcher, PageLoadedWithinTheFirstFiveSecondsSendsNoRequest) {
  // The watcher sleeps five seconds before its first look at the flag, so the clock ends at 5 even
  // for a page loaded at 0. A load at exactly 5 still counts, because `loaded()` compares with >=.
  for (const seconds loaded : {seconds{0}, seconds{2}, seconds{5}}) {
    SimulatedStartup startup;
    startup.loaded_from = loaded;
    startup.run();
    EXPECT_TRUE(startup.probes.empty()) << loaded.count();
    EXPECT_TRUE(startup.navigations.empty());
    EXPECT_TRUE(startup.lines.empty());
    EXPECT_EQ(startup.now, seconds{5});
  }
}

TEST(OfflineWatcher, ServiceUpButNeverLoadedProbesEveryThreeSeconds) {
  SimulatedStartup startup;
  startup.run();
  ASSERT_GT(startup.probes.size(), 50u);
  EXPECT_EQ(startup.probes.front(), seconds{5});
  for (const auto gap : gaps(startup.probes)) {
    EXPECT_EQ(gap, seconds{3});
  }
  EXPECT_TRUE(startup.navigations.empty());
  EXPECT_TRUE(startup.lines.empty());
}

TEST(OfflineWatcher, ServiceDownShowsTheOfflinePageOnceAndProbesEveryTenSeconds) {
  SimulatedStartup startup;
  startup.up_at = [](seconds) { return false; };
  startup.run();
  ASSERT_EQ(startup.navigations.size(), 1u);
  EXPECT_EQ(startup.navigations[0], std::pair(seconds{5}, Destination::OfflinePage));
  EXPECT_EQ(startup.lines, std::vector<std::string>{offline_line});
  ASSERT_GT(startup.probes.size(), 20u);
  for (const auto gap : gaps(startup.probes)) {
    EXPECT_EQ(gap, seconds{10});
  }
}

TEST(OfflineWatcher, RecoveryNavigatesBackWithinTenSecondsAndEndsAfterTheLoad) {
  SimulatedStartup startup;
  // The probes at 5 and 15 find the service down, and the one at 25 finds it up, five seconds
  // after its return.
  startup.up_at = [](seconds now) { return now >= seconds{20}; };
  startup.loaded_from = seconds{28};  // the service root finishes loading 3 s after navigation
  startup.run();
  const std::vector<std::pair<seconds, Destination>> expected{
      {seconds{5}, Destination::OfflinePage}, {seconds{25}, Destination::ServiceRoot}};
  EXPECT_EQ(startup.navigations, expected);
  EXPECT_EQ(startup.probes, (std::vector<seconds>{seconds{5}, seconds{15}, seconds{25}}));
  EXPECT_EQ(startup.now, seconds{33});  // the flag is seen after the 8-second pause
  EXPECT_EQ(startup.lines, std::vector<std::string>{offline_line});
}

TEST(OfflineWatcher, AtMostFiveRecoveryNavigationsThenProbesEveryTenSeconds) {
  SimulatedStartup startup;
  // Down for the first probe at 5 only. The probe at 15 starts the recoveries, which follow each
  // other after eight-second pauses.
  startup.up_at = [](seconds now) { return now > seconds{5}; };
  startup.run();
  std::vector<seconds> recoveries;
  for (const auto& [when, destination] : startup.navigations) {
    if (destination == Destination::ServiceRoot) {
      recoveries.push_back(when);
    }
  }
  EXPECT_EQ(recoveries, (std::vector<seconds>{seconds{15}, seconds{23}, seconds{31}, seconds{39},
                                              seconds{47}}));
  // Skips the probe at 5 and the five that led to recoveries. The pause after the last recovery is
  // still eight seconds, 47 to 55, and the ten-second rhythm starts from there.
  const std::vector<seconds> later(startup.probes.begin() + 6, startup.probes.end());
  ASSERT_GT(later.size(), 10u);
  EXPECT_EQ(later.front(), seconds{55});
  for (const auto gap : gaps(later)) {
    EXPECT_EQ(gap, seconds{10});
  }
}

TEST(OfflineWatcher, ThirdConsecutiveNavigationFailureEndsTheWatcher) {
  SimulatedStartup startup;
  startup.up_at = [](seconds) { return false; };
  // The fourth failure is never consumed: the watcher must give up after three, well before the
  // horizon.
  startup.navigation_results = {false, false, false, false};
  startup.run();
  const std::string failure =
      "Offline fallback could not reach the webview: the event loop is not running\n";
  const std::vector<std::string> expected{offline_line, failure,      offline_line,
                                          failure,      offline_line, failure};
  EXPECT_EQ(startup.lines, expected);
  EXPECT_EQ(startup.navigations.size(), 3u);
  // Offline page never shown, so each failure waits the online 3 seconds.
  EXPECT_EQ(startup.probes, (std::vector<seconds>{seconds{5}, seconds{8}, seconds{11}}));
  EXPECT_LT(startup.now, startup.horizon);
}

TEST(OfflineWatcher, ConsecutiveFailuresOfRecoveryNavigationsEndTheWatcher) {
  SimulatedStartup startup;
  startup.up_at = [](seconds now) { return now > seconds{5}; };
  // The offline page is shown, then the recoveries at 15, 25 and 35 fail. A failed recovery is
  // followed by the offline wait of ten seconds, not by the eight-second pause.
  startup.navigation_results = {true, false, false, false};
  startup.run();
  EXPECT_EQ(startup.navigations.size(), 4u);
  EXPECT_EQ(startup.lines.size(), 4u);
  EXPECT_EQ(startup.probes,
            (std::vector<seconds>{seconds{5}, seconds{15}, seconds{25}, seconds{35}}));
  EXPECT_LT(startup.now, startup.horizon);
}

TEST(OfflineWatcher, FailuresSeparatedBySuccessesDoNotEndTheWatcher) {
  SimulatedStartup startup;
  startup.up_at = [](seconds now) { return now > seconds{5}; };
  // At most two failures come in a row: the success in fourth place starts the count again. Failed
  // recoveries use up the limit of five too, so after six navigations the watcher just probes
  // until the horizon.
  startup.navigation_results = {true, false, false, true, false, false};
  startup.run();
  EXPECT_EQ(startup.navigations.size(), 6u);  // the offline page and all five recoveries
  EXPECT_EQ(startup.lines.size(), 5u);        // the offline line and four failures
  EXPECT_GE(startup.now, startup.horizon);
}

TEST(OfflineWatcher, FlagSetDuringAProbeEndsWithoutNavigating) {
  SimulatedStartup startup;
  startup.up_at = [](seconds) { return false; };
  // The probe reports the service down, yet the flag is read again before the offline line or a
  // navigation, so a page that loaded meanwhile is not replaced.
  startup.loaded_during_probe = true;
  startup.run();
  EXPECT_EQ(startup.probes.size(), 1u);
  EXPECT_TRUE(startup.navigations.empty());
  EXPECT_TRUE(startup.lines.empty());
}

}  // namespace
}  // namespace scrivan::shell

/*
 * Runs a blocking loop that watches whether the service can be reached while the page has not
 * loaded yet. Steps do their work and return the next step, so the loop in `run` carries control
 * and the call stack stays flat. A failed online probe leads to the offline page; from there,
 * further probes lead to a limited number of navigations back to the service. The loop ends once
 * the loaded flag is seen set, or after too many navigation failures in a row.
 */
#include "shell/offline_watcher.hpp"

#include <cstdint>

namespace scrivan::shell {
namespace {

enum class Step { OnlineProbe, ShowOfflinePage, OfflineProbe, NavigationFailed, Ended };

class OfflineWatcher {
 public:
  explicit OfflineWatcher(const OfflineWatcherEnvironment& environment) : env_(environment) {}

  void run() {
    Step step = sleep_then(watcher_start_delay, Step::OnlineProbe);
    while (step != Step::Ended) {
      step = perform(step);
    }
  }

 private:
  Step perform(Step step) {
    switch (step) {
      case Step::OnlineProbe:
        return online_probe();
      case Step::ShowOfflinePage:
        return show_offline_page();
      case Step::OfflineProbe:
        return offline_probe();
      case Step::NavigationFailed:
        return navigation_failed();
      case Step::Ended:
        break;
    }
    return Step::Ended;
  }

  // The flag is read after every request and every sleep.
  Step unless_loaded(Step next) const { return env_.trusted_page_loaded() ? Step::Ended : next; }

  Step sleep_then(std::chrono::seconds duration, Step next) const {
    env_.sleep(duration);
    return unless_loaded(next);
  }

  Step online_probe() {
    // The result is kept until the flag has been read again: a page that loaded during the request
    // must not be replaced by the offline page.
    const bool up = env_.service_is_up();
    if (unless_loaded(Step::OnlineProbe) == Step::Ended) {
      return Step::Ended;
    }
    return up ? sleep_then(online_probe_interval, Step::OnlineProbe) : Step::ShowOfflinePage;
  }

  Step show_offline_page() {
    env_.write_line("Offline fallback: app unreachable, showing offline page\n");
    if (!navigated(WatcherDestination::OfflinePage)) {
      return Step::NavigationFailed;
    }
    offline_shown_ = true;
    return sleep_then(offline_probe_interval, Step::OfflineProbe);
  }

  Step offline_probe() {
    const bool up = env_.service_is_up();
    if (unless_loaded(Step::OfflineProbe) == Step::Ended) {
      return Step::Ended;
    }
    // Once the attempts are used up, probing goes on without navigating, so from then on the
    // loaded flag is what ends the loop.
    if (!up || recovery_attempts_ >= max_recovery_attempts) {
      return sleep_then(offline_probe_interval, Step::OfflineProbe);
    }
    ++recovery_attempts_;  // counts whether or not the navigation succeeds
    if (!navigated(WatcherDestination::ServiceRoot)) {
      return Step::NavigationFailed;
    }
    return sleep_then(after_recovery_delay, Step::OfflineProbe);
  }

  Step navigation_failed() {
    env_.write_line("Offline fallback could not reach the webview: " + navigation_error_ + "\n");
    // The current failure is not counted yet, hence the + 1: with a limit of 3, the third failure
    // in a row arrives with a count of 2 and ends the loop.
    if (navigation_failures_ + 1 >= max_navigation_failures) {
      return Step::Ended;
    }
    ++navigation_failures_;
    // If the offline page was never shown, the service is probed again before another try at
    // showing it.
    return offline_shown_ ? sleep_then(offline_probe_interval, Step::OfflineProbe)
                          : sleep_then(online_probe_interval, Step::OnlineProbe);
  }

  // Only a successful navigation resets the failure count; a probe that finds the service up
  // does not.
  bool navigated(WatcherDestination destination) {
    auto result = env_.navigate(destination);
    if (!result) {
      navigation_error_ = std::move(result.error());
      return false;
    }
    navigation_failures_ = 0;
    return true;
  }

  const OfflineWatcherEnvironment& env_;
  bool offline_shown_ = false;
  std::uint32_t recovery_attempts_ = 0;
  std::uint32_t navigation_failures_ = 0;
  std::string navigation_error_;
};

}  // namespace

void run_offline_watcher(const OfflineWatcherEnvironment& environment) {
  OfflineWatcher(environment).run();
}

}  // namespace scrivan::shell

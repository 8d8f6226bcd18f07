// resolve_command_access for a granted name, a refused name and a remote caller, each beside a
// bare ordered-map lookup of the same name; the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "configuration/build_values.hpp"
#include "configuration/command_authority.hpp"
#include "url/parsed_url.hpp"

namespace {

using scrivan::config::CommandAuthority;
using scrivan::config::LocalPage;
using scrivan::config::PageOrigin;
using scrivan::config::RemotePage;

const CommandAuthority& authority() {
  static const CommandAuthority built = scrivan::config::build_command_authority();
  return built;
}

// The same 144 keys in a plain map, to show what the check costs beyond the lookup itself.
const std::map<std::string, int, std::less<>>& bare_map() {
  static const auto map = [] {
    std::map<std::string, int, std::less<>> names;
    for (const auto& [name, grants] : authority().table().allowed_commands) {
      names.emplace(name, static_cast<int>(grants.size()));
    }
    return names;
  }();
  return map;
}

PageOrigin service_page() {
  const std::string address =
      std::string(scrivan::config::build_values::service_origin) + "/letters";
  return RemotePage{scrivan::url::parse_absolute_url(address).value()};
}

constexpr std::string_view granted_name = "plugin:window|inner_size";
constexpr std::string_view refused_name = "plugin:window|set_title";

void resolve(benchmark::State& state, std::string_view name, const PageOrigin& caller) {
  for (auto _ : state) {
    auto grants = authority().resolve_command_access(name, "main", "main", caller);
    benchmark::DoNotOptimize(grants);
  }
}

void lookup(benchmark::State& state, std::string_view name) {
  for (auto _ : state) {
    auto found = bare_map().find(name);
    benchmark::DoNotOptimize(found);
  }
}

void BM_ResolveGranted(benchmark::State& state) {
  resolve(state, granted_name, LocalPage{});
}
void BM_ResolveRefused(benchmark::State& state) {
  resolve(state, refused_name, LocalPage{});
}
void BM_ResolveRemote(benchmark::State& state) {
  resolve(state, granted_name, service_page());
}
void BM_MapGranted(benchmark::State& state) {
  lookup(state, granted_name);
}
void BM_MapRefused(benchmark::State& state) {
  lookup(state, refused_name);
}

BENCHMARK(BM_ResolveGranted);
BENCHMARK(BM_ResolveRefused);
BENCHMARK(BM_ResolveRemote);
BENCHMARK(BM_MapGranted);
BENCHMARK(BM_MapRefused);

// Keeps each benchmark's time per iteration so the ratios can be printed after the table.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio(const std::string& check, const std::string& baseline) const {
    const auto a = times_.find(check);
    const auto b = times_.find(baseline);
    if (a == times_.end() || b == times_.end() || b->second <= 0)
      return;
    std::printf("%s / %s: %.1fx\n", check.c_str(), baseline.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ResolveGranted", "BM_MapGranted");
  reporter.print_ratio("BM_ResolveRefused", "BM_MapRefused");
  reporter.print_ratio("BM_ResolveRemote", "BM_MapGranted");
  benchmark::Shutdown();
  return 0;
}

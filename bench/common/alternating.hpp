// Times two ways of doing the same work alternately in one process (A B, then B A, ...), a
// batch of calls per turn, and prints each one's median time and the median of the per-turn
// ratios A / B, so drift of the machine affects both alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace scrivan::bench {

// Keeps the compiler from dropping a computed value.
template <class T>
void keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

struct Comparison {
  double a_seconds = 0.0;  // median time of one batch
  double b_seconds = 0.0;
  double ratio = 0.0;  // median of the per-turn ratios A / B
};

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

template <class Batch>
double seconds_of(Batch& batch) {
  const auto start = std::chrono::steady_clock::now();
  batch();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each batch runs once untimed first, to warm caches and allocators.
template <class BatchA, class BatchB>
Comparison compare_alternating(BatchA&& a, BatchB&& b, int repetitions) {
  a();
  b();
  std::vector<double> a_times, b_times, ratios;
  for (int turn = 0; turn < repetitions; ++turn) {
    double a_time = 0.0, b_time = 0.0;
    if (turn % 2 == 0) {
      a_time = seconds_of(a);
      b_time = seconds_of(b);
    } else {
      b_time = seconds_of(b);
      a_time = seconds_of(a);
    }
    a_times.push_back(a_time);
    b_times.push_back(b_time);
    ratios.push_back(a_time / b_time);
  }
  return {median(a_times), median(b_times), median(ratios)};
}

// One line: "<what>: A <time> <unit>, B <time> <unit>, median ratio A / B <r>x over <n> turns".
inline void print_comparison(const std::string& what, const std::string& a_name,
                             const std::string& b_name, const Comparison& result, double per_batch,
                             const char* unit, double unit_seconds, int repetitions) {
  std::printf("%-44s %s %9.2f %s  %s %9.2f %s  ratio %.2fx (median of %d)\n", what.c_str(),
              a_name.c_str(), result.a_seconds / per_batch / unit_seconds, unit, b_name.c_str(),
              result.b_seconds / per_batch / unit_seconds, unit, result.ratio, repetitions);
}

}  // namespace scrivan::bench

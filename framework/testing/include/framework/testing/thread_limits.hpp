// Makes the operating system refuse new thread stacks, for tests of the paths that must stop or
// report when a thread cannot be started. Use inside a death test: it lasts for the process.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace scrivan::framework::testing {

// Caps the address space a little above what the process maps now, so small allocations still
// succeed but no thread stack of a megabyte or more can be mapped.
inline void leave_no_room_for_a_thread_stack() {
  std::size_t mapped_pages = 0;
  std::ifstream("/proc/self/statm") >> mapped_pages;
  const auto mapped =
      static_cast<rlim_t>(mapped_pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{mapped + 512 * 1024, mapped + 512 * 1024};
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace scrivan::framework::testing

/*
 * Writes one last line to stderr, flushed at once, and then ends the process through std::exit
 * with abnormal_exit_status.
 */
#include "framework/process_stop.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scrivan::framework {

void stop_process(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::exit(abnormal_exit_status);
}

}  // namespace scrivan::framework

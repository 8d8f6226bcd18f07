// Ending the process on a condition it cannot recover from.
#pragma once

#include <string_view>

namespace scrivan::framework {

inline constexpr int abnormal_exit_status = 101;

// Writes the line (newline added) on standard error and exits with abnormal_exit_status.
[[noreturn]] void stop_process(std::string_view line);

}  // namespace scrivan::framework

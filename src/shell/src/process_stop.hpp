// Ending the process on a condition start-up cannot recover from.
#pragma once

#include "framework/process_stop.hpp"

namespace scrivan::shell {

using framework::abnormal_exit_status;
using framework::stop_process;

}  // namespace scrivan::shell

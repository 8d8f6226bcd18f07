// The stack size of the capture and download threads.
#pragma once

#include <cstddef>

namespace scrivan::global_dictation {

inline constexpr std::size_t capture_thread_stack_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t download_thread_stack_bytes = 2 * 1024 * 1024;

}  // namespace scrivan::global_dictation

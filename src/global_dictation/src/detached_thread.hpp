// Plain threads that are never joined.
#pragma once

#include <cstddef>
#include <functional>

namespace scrivan::global_dictation {

inline constexpr std::size_t capture_thread_stack_bytes = 2 * 1024 * 1024;

// Starts the work on a new thread with the given stack size and lets it run on its own. When no
// thread can be started the process stops with "failed to spawn thread".
void spawn_detached_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace scrivan::global_dictation

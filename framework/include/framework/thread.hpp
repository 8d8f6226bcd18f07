// Background threads that nobody joins: each runs its body to the end by itself (the offline
// watcher, a dictation capture, a model download).
//
//   spawn_thread([state] { work(state); });                        // the platform's stack size
//   spawn_thread([state] { work(state); }, 2 * 1024 * 1024);       // a 2 MiB stack
//
// A thread the operating system refuses to start stops the process: standard error gets
// "failed to spawn thread: " and the error in its debug form (for example
// "error 11 (Resource temporarily unavailable)"), and the exit status is 101.
//
// Threads: call from any thread. The body owns what it captures; an exception escaping it is
// dropped with the thread (the process carries on), so bodies report their own failures.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "framework/result.hpp"

namespace scrivan::framework {

inline constexpr std::size_t platform_stack_size = 0;  // leave the stack size to the platform

// Starts the body on a new, unnamed, detached thread, or stops the process as described above.
void spawn_thread(std::function<void()> body, std::size_t stack_size = platform_stack_size);

// The same start, handing back the refusal (its debug form) instead of stopping.
Result<void> try_spawn_thread(std::function<void()> body,
                              std::size_t stack_size = platform_stack_size);

// An operating-system error number in the debug form the fatal messages show.
std::string os_error_debug_text(int code);

}  // namespace scrivan::framework

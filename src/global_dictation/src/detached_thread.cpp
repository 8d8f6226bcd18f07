/*
 * Starts a callable on a detached POSIX thread of a chosen stack size, or aborts the process when
 * the thread cannot be created. The callable travels through pthread_create as a raw heap pointer,
 * with ownership passing to the new thread.
 */
#include "detached_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace scrivan::global_dictation {
namespace {

[[noreturn]] void stop_without_thread() {
  std::fputs("failed to spawn thread\n", stderr);
  std::fflush(stderr);
  std::abort();
}

void* run_work(void* raw) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
  (*work)();
  return nullptr;
}

}  // namespace

void spawn_detached_thread(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    stop_without_thread();
  }
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_t thread;
  // On failure run_work never runs, so ownership stays with owned until creation is known to have
  // succeeded.
  const int created = pthread_create(&thread, &attributes, run_work, owned.get());
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    stop_without_thread();
  }
  (void)owned.release();  // the thread owns it now
}

}  // namespace scrivan::global_dictation

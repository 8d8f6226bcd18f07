/*
 * Starts detached threads with a chosen stack size. The body travels to the new thread as a heap
 * object behind a raw pointer, and exactly one side frees it: the creator if the start fails,
 * run_body otherwise.
 */
#include "framework/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <utility>

#include "framework/process_stop.hpp"

namespace scrivan::framework {
namespace {

using Body = std::function<void()>;

// Owns the attribute object for the duration of one thread creation.
class DetachedAttributes {
 public:
  // error_ keeps the first failing code and the later steps are skipped, so set_stack_size also
  // reports a failure from the constructor.
  DetachedAttributes() : error_(pthread_attr_init(&attributes_)) {
    if (error_ == 0)
      error_ = pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED);
  }
  ~DetachedAttributes() { pthread_attr_destroy(&attributes_); }
  DetachedAttributes(const DetachedAttributes&) = delete;
  DetachedAttributes& operator=(const DetachedAttributes&) = delete;

  int set_stack_size(std::size_t size) {
    // platform_stack_size means that the attribute keeps its default.
    if (error_ == 0 && size != platform_stack_size)
      error_ = pthread_attr_setstacksize(&attributes_, size);
    return error_;
  }
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_{};
  int error_;
};

void* run_body(void* raw_body) {
  // Takes ownership before the body runs, so the body is freed even when it throws.
  const std::unique_ptr<Body> body(static_cast<Body*>(raw_body));
  try {
    (*body)();
  } catch (...) {
    // The thread ends; the process does not.
  }
  return nullptr;
}

}  // namespace

std::string os_error_debug_text(int code) {
  return "error " + std::to_string(code) + " (" + std::strerror(code) + ")";
}

Result<void> try_spawn_thread(Body body, std::size_t stack_size) {
  auto owned = std::make_unique<Body>(std::move(body));
  DetachedAttributes attributes;
  if (const int error = attributes.set_stack_size(stack_size); error != 0)
    return std::unexpected(os_error_debug_text(error));
  pthread_t thread{};
  // On failure no thread has seen the pointer, and owned still frees the body.
  if (const int error = pthread_create(&thread, attributes.get(), run_body, owned.get());
      error != 0)
    return std::unexpected(os_error_debug_text(error));
  owned.release();  // now the thread's own: run_body frees it
  return {};
}

// Does not return when the thread cannot be started: stop_process ends the whole process.
void spawn_thread(Body body, std::size_t stack_size) {
  if (auto started = try_spawn_thread(std::move(body), stack_size); !started)
    stop_process("failed to spawn thread: " + started.error());
}

}  // namespace scrivan::framework

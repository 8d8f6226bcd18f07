/*
 * Runs a callable on a POSIX thread with a stack size the caller picks, and uses that to build the
 * application context away from the calling thread. start() puts the callable, the name and the
 * thread handle in a heap-allocated State that the new thread reads through a raw pointer, so the
 * owning StackSizedThread joins before it lets the State go. build_context_on_thread() starts such
 * a thread, waits for it and turns the outcome into a context or a ContextError.
 */
#include "shell/context_thread.hpp"

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "framework/thread.hpp"

namespace scrivan::shell {

// Stays at one heap address while its owner is moved, so the pointer held by the running thread
// stays valid.
struct StackSizedThread::State {
  std::function<void()> body;
  std::string name;
  pthread_t thread{};
  bool joinable = false;
};

namespace {

// Owns the attribute object for the duration of one thread creation.
class ThreadAttributes {
 public:
  ThreadAttributes() { initialised_ = pthread_attr_init(&attributes_) == 0; }
  ~ThreadAttributes() {
    if (initialised_) {
      pthread_attr_destroy(&attributes_);
    }
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  int set_stack_size(std::size_t size) {
    // A failed init is reported as EINVAL, so start() returns before the unusable attributes reach
    // pthread_create.
    return initialised_ ? pthread_attr_setstacksize(&attributes_, size) : EINVAL;
  }
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_{};
  bool initialised_ = false;
};

}  // namespace

void* StackSizedThread::thread_entry(void* raw_state) {
  auto& state = *static_cast<State*>(raw_state);
  // The kernel limits names to 15 bytes; a longer name is cut, not refused.
  const std::string name = state.name.substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  state.body();
  return nullptr;
}

StackSizedThread::StackSizedThread(std::unique_ptr<State> state) : state_(std::move(state)) {}
StackSizedThread::StackSizedThread(StackSizedThread&& other) noexcept = default;

StackSizedThread& StackSizedThread::operator=(StackSizedThread&& other) noexcept {
  if (this != &other) {
    // Replacing state_ frees the old State, which its thread may still be using, so that thread
    // has to finish first.
    join();
    state_ = std::move(other.state_);
  }
  return *this;
}

StackSizedThread::~StackSizedThread() {
  join();
}

void StackSizedThread::join() {
  // state_ is null after a move, and a second pthread_join on the same thread would be undefined,
  // so both cases do nothing.
  if (state_ && state_->joinable) {
    pthread_join(state_->thread, nullptr);
    state_->joinable = false;
  }
}

framework::Result<StackSizedThread> StackSizedThread::start(const std::string& name,
                                                            std::size_t stack_size,
                                                            std::function<void()> body) {
  auto state = std::make_unique<State>();
  state->body = std::move(body);
  state->name = name;
  ThreadAttributes attributes;
  if (const int error = attributes.set_stack_size(stack_size); error != 0) {
    return std::unexpected(framework::os_error_debug_text(error));
  }
  if (const int error = pthread_create(&state->thread, attributes.get(), thread_entry, state.get());
      error != 0) {
    return std::unexpected(framework::os_error_debug_text(error));
  }
  // Set only after creation succeeded; on the early returns the State is freed with no thread to
  // wait for.
  state->joinable = true;
  return StackSizedThread(std::move(state));
}

std::expected<config::AppContext, ContextError> build_context_on_thread(
    std::function<config::AppContext()> builder) {
  std::optional<config::AppContext> context;
  bool ended_abnormally = false;
  auto thread = StackSizedThread::start(context_thread_name, context_thread_stack_size, [&] {
    // An exception that left the thread's entry function would terminate the process, so it is
    // turned into a flag.
    try {
      context.emplace(builder());
    } catch (...) {
      ended_abnormally = true;
    }
  });
  if (!thread) {
    return std::unexpected(
        ContextError{ContextFailure::ThreadNotCreated,
                     "unable to create thread with 8MiB stack: " + thread.error()});
  }
  // The lambda writes to locals by reference; they may be read only after this join.
  thread->join();
  if (ended_abnormally || !context) {
    return std::unexpected(
        ContextError{ContextFailure::BuilderFailed,
                     "building the generated application context failed during creation"});
  }
  return std::move(*context);
}

}  // namespace scrivan::shell

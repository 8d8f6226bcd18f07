// Building the application context on a thread of its own with a fixed, large stack: the
// builder is deep, and the main thread's stack size is the platform's choice.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "configuration/app_context.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

inline constexpr std::size_t context_thread_stack_size = 8'388'608;  // 8 MiB
inline constexpr const char* context_thread_name = "create-context";

// A named thread with a chosen stack size that is joined when the owner goes away.
class StackSizedThread {
 public:
  // Fails with the operating system's error when the thread cannot be created.
  static framework::Result<StackSizedThread> start(const std::string& name, std::size_t stack_size,
                                                   std::function<void()> body);

  StackSizedThread(StackSizedThread&& other) noexcept;
  StackSizedThread& operator=(StackSizedThread&& other) noexcept;
  StackSizedThread(const StackSizedThread&) = delete;
  StackSizedThread& operator=(const StackSizedThread&) = delete;
  ~StackSizedThread();

  void join();

 private:
  struct State;
  explicit StackSizedThread(std::unique_ptr<State> state);
  static void* thread_entry(void* raw_state);
  std::unique_ptr<State> state_;
};

enum class ContextFailure { ThreadNotCreated, BuilderFailed };

struct ContextError {
  ContextFailure failure;
  std::string line;  // the diagnostic, without its newline
};

// Runs the builder on the context thread, waits for it and returns its result. A builder that
// ends abnormally (throws) yields BuilderFailed.
std::expected<config::AppContext, ContextError> build_context_on_thread(
    std::function<config::AppContext()> builder);

}  // namespace scrivan::shell
